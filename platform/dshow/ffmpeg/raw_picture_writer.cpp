/*
 * Fills a raw picture sample from a decoded frame. A frame that already has the sample's format
 * and size is packed straight into the buffer with one-byte row alignment. Any other frame is
 * converted by a cached swscale context into a padded scratch picture, which is then packed the
 * same way. The context and the scratch picture are kept between calls and rebuilt only when the
 * source or target parameters change.
 */
#include "platform/dshow/ffmpeg/raw_picture_writer.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace ffmedia {

std::size_t RawPictureSize(AVPixelFormat format, int width, int height) {
  // Alignment 1 gives tightly packed rows: YUV420P at 640x480 is 307200 + 2 x 153600 / 2 = 460800
  // bytes. A negative error becomes 0, which Write rejects.
  const int size = av_image_get_buffer_size(format, width, height, 1);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

bool RawPictureWriter::Write(const AVFrame& frame, AVPixelFormat format, int width, int height,
                             std::uint8_t* buffer, std::size_t bufferSize) {
  const std::size_t size = RawPictureSize(format, width, height);
  if (size == 0 || bufferSize < size || !buffer) return false;
  if (frame.format == format && frame.width == width && frame.height == height) {
    return av_image_copy_to_buffer(buffer, static_cast<int>(size), frame.data, frame.linesize,
                                   format, width, height, 1) >= 0;
  }
  // sws_getCachedContext takes ownership of the context it is given and reuses or frees it.
  // Releasing first keeps reset from freeing it a second time.
  context_.reset(sws_getCachedContext(context_.release(), frame.width, frame.height,
                                      static_cast<AVPixelFormat>(frame.format), width, height,
                                      format, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!context_) return false;
  // swscale's vector code may write past the end of unaligned rows: it converts into a
  // padded picture of FFmpeg's own, which is then packed into the sample.
  if (!scratch_ || scratch_->format != format || scratch_->width != width ||
      scratch_->height != height) {
    scratch_ = MakePaddedPicture(format, width, height);
    if (!scratch_) return false;
  }
  if (sws_scale(context_.get(), frame.data, frame.linesize, 0, frame.height, scratch_->data,
                scratch_->linesize) != height)
    return false;
  return av_image_copy_to_buffer(buffer, static_cast<int>(size), scratch_->data,
                                 scratch_->linesize, format, width, height, 1) >= 0;
}

}  // namespace ffmedia
