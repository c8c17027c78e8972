#pragma once
// How a YUV picture's samples map to RGB: the matrix of its colour space and whether its
// samples use the limited (16-235) or the full range. Unspecified values are read as
// BT.601 and limited range, as FFmpeg reads them.

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace ffmedia {

struct PictureColour {
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;

  bool operator==(const PictureColour&) const = default;
};

}  // namespace ffmedia
