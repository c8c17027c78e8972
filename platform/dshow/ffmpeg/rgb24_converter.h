#pragma once
// Converts decoded pictures of any pixel format into the 24-bit RGB bitmap layout that a
// video format with a positive height describes: rows from the bottom of the picture up,
// each row padded to a multiple of 4 bytes, each pixel blue, green, red.

#include <cstddef>
#include <cstdint>

#include "platform/dshow/ffmpeg/av_handles.h"
#include "platform/dshow/ffmpeg/picture_colour.h"

namespace ffmedia {

constexpr int Rgb24Pitch(int width) { return (width * 3 + 3) & ~3; }
constexpr std::size_t Rgb24ImageSize(int width, int height) {
  return static_cast<std::size_t>(Rgb24Pitch(width)) * static_cast<std::size_t>(height);
}

class Rgb24Converter {
 public:
  // A bitmap at a multiple of this address, whose width is a multiple of kDirectWidthStep
  // pixels, is written by libswscale directly: its vector code then writes whole blocks
  // within each row. Others go through a padded picture of FFmpeg's own and a row copy.
  static constexpr std::size_t kDirectAlignment = 64;
  static constexpr int kDirectWidthStep = 32;
  // Whether Convert writes a picture of width into bitmap without the intermediate copy.
  static bool WritesDirectly(int width, const std::uint8_t* bitmap);

  // Writes the frame into bitmap, which must hold Rgb24ImageSize(frame width, frame height)
  // bytes; nothing outside those bytes is touched, whatever the width. YUV pictures are read
  // with the frame's colour matrix and range. The conversion context is kept and rebuilt
  // only when the source size, format or colour changes. false when the frame's format
  // cannot be converted or bitmapSize is too small.
  bool Convert(const AVFrame& frame, std::uint8_t* bitmap, std::size_t bitmapSize);
  // The same for a picture given by its planes.
  bool Convert(const std::uint8_t* const planes[4], const int strides[4], int width, int height,
               AVPixelFormat format, std::uint8_t* bitmap, std::size_t bitmapSize,
               PictureColour colour = {});

 private:
  bool Prepare(int width, int height, AVPixelFormat format, PictureColour colour);
  bool EnsureScratch(int width, int height);

  ScaleContextPtr context_;
  int width_ = 0;
  int height_ = 0;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  PictureColour colour_;
  // libswscale's vector code writes whole blocks of pixels, past the end of rows whose
  // width is not a multiple of its block: unless WritesDirectly, it converts into this
  // padded, aligned picture, and the rows are then copied into the bitmap.
  FramePtr scratch_;
};

}  // namespace ffmedia
