#include "platform/dshow/ffmpeg/rgb24_converter.h"

#include "platform/dshow/ffmpeg/stored_enum.h"

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace ffmedia {

namespace {

bool IsFullRange(AVPixelFormat format, AVColorRange range) {
  if (range == AVCOL_RANGE_JPEG) return true;
  // The J formats are full range by definition, tagged or not.
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool Rgb24Converter::Convert(const AVFrame& frame, std::uint8_t* bitmap, std::size_t bitmapSize) {
  return Convert(frame.data, frame.linesize, frame.width, frame.height,
                 static_cast<AVPixelFormat>(frame.format), bitmap, bitmapSize,
                 PictureColour{KnownOr(StoredValue(frame.colorspace), AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED),
                               KnownOr(StoredValue(frame.color_range), AVCOL_RANGE_NB,
                                       AVCOL_RANGE_UNSPECIFIED)});
}

bool Rgb24Converter::WritesDirectly(int width, const std::uint8_t* bitmap) {
  return width % kDirectWidthStep == 0 && reinterpret_cast<std::uintptr_t>(bitmap) % kDirectAlignment == 0;
}

bool Rgb24Converter::Prepare(int width, int height, AVPixelFormat format, PictureColour colour) {
  if (context_ && width == width_ && height == height_ && format == format_ && colour == colour_)
    return true;
  width_ = height_ = 0;
  format_ = AV_PIX_FMT_NONE;
  context_.reset(sws_getContext(width, height, format, width, height, AV_PIX_FMT_BGR24,
                                SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!context_) return false;
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) && descriptor->nb_components >= 3) {
    // sws_getCoefficients knows the matrices by their AVColorSpace numbers and falls back to
    // BT.601 for the unspecified and unknown ones. RGB output is always full range.
    const int* matrix = sws_getCoefficients(colour.matrix);
    sws_setColorspaceDetails(context_.get(), matrix, IsFullRange(format, colour.range) ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  }
  width_ = width;
  height_ = height;
  format_ = format;
  colour_ = colour;
  return true;
}

bool Rgb24Converter::EnsureScratch(int width, int height) {
  if (scratch_ && scratch_->width == width && scratch_->height == height) return true;
  scratch_ = MakePaddedPicture(AV_PIX_FMT_BGR24, width, height);
  return scratch_ != nullptr;
}

bool Rgb24Converter::Convert(const std::uint8_t* const planes[4], const int strides[4], int width,
                             int height, AVPixelFormat format, std::uint8_t* bitmap,
                             std::size_t bitmapSize, PictureColour colour) {
  if (width <= 0 || height <= 0 || !bitmap) return false;
  if (bitmapSize < Rgb24ImageSize(width, height)) return false;
  if (!Prepare(width, height, format, colour)) return false;
  const int pitch = Rgb24Pitch(width);
  if (WritesDirectly(width, bitmap)) {
    // Bottom-up through a negative stride: the top row is the bitmap's last. A width of whole
    // blocks makes the rows exactly width x 3 bytes, so there is no padding to fill.
    std::uint8_t* const target[4] = {bitmap + static_cast<std::size_t>(height - 1) * pitch, nullptr, nullptr,
                                     nullptr};
    const int targetStrides[4] = {-pitch, 0, 0, 0};
    return sws_scale(context_.get(), planes, strides, 0, height, target, targetStrides) == height;
  }
  if (!EnsureScratch(width, height)) return false;
  const int rows = sws_scale(context_.get(), planes, strides, 0, height, scratch_->data,
                             scratch_->linesize);
  if (rows != height) return false;
  // Bottom-up: the picture's top row goes to the last row of the bitmap. Padding bytes are
  // part of the bitmap handed on: keep them defined.
  const auto used = static_cast<std::size_t>(width) * 3;
  const std::uint8_t* source = scratch_->data[0];
  for (int row = 0; row < height; ++row, source += scratch_->linesize[0]) {
    std::uint8_t* target = bitmap + static_cast<std::size_t>(height - 1 - row) * pitch;
    std::memcpy(target, source, used);
    if (static_cast<std::size_t>(pitch) > used)
      std::memset(target + used, 0, static_cast<std::size_t>(pitch) - used);
  }
  return true;
}

}  // namespace ffmedia
