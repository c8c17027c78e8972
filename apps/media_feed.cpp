/*
 * Creates the host's media texture channel, opens it on the chosen source, probes media files with
 * FFmpeg, and reports sound and capture devices; TextureConsumer then drives the opened channel
 * once per frame. CreateMediaTexture checks for the plug-in file before asking the engine for the
 * channel. OpenMediaSource turns on looping, play-on-load and embedding, then picks the source
 * type and opens it. Bind calls SetTexture on stage 0 and watches the device to learn whether a
 * frame was copied, feeding the PlaybackTally as it goes, so CountPicturesAt belongs before the
 * first Bind: a later call replaces the tally and loses what it held.
 */
#include "apps/media_feed.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
}

#include "frame/type_guids.h"
#include "platform/d3d8/gl_device.h"
#include "platform/dshow/sound/sound_renderer.h"

namespace {

// Opens text through the channel's only opening operation, which takes a writable buffer.
bool Open(Kv_DX8_MediaTexture* media, const std::string& text) {
  // Copying into a buffer with a terminating zero gives the call a writable, null-terminated
  // string without casting const away from text.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return media->LoadTextureFromFile(buffer.data());
}

}  // namespace

// The plug-in is a file named after the media texture type GUID with a .so suffix; filesystem
// errors go into ignored, so an unreadable folder counts as not available.
bool MediaPluginAvailable(const HxEngine& engine) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::path(engine.GetPluginFolder()) /
                                     (std::string(type_guids::kMediaTexture) + ".so"),
                                 ignored);
}

Kv_DX8_MediaTexture* CreateMediaTexture(HxEngine& engine, std::string* error) {
  if (!MediaPluginAvailable(engine)) {
    *error = "media texture plug-in not available";
    return nullptr;
  }
  // The file can exist and still fail to load, so a null channel gets its own message; the cast
  // relies on the engine making a Kv_DX8_MediaTexture for this GUID.
  auto* media = static_cast<Kv_DX8_MediaTexture*>(engine.CreateChannel(MakeGuid(type_guids::kMediaTexture)));
  if (!media) *error = "media texture plug-in not available (it did not load)";
  return media;
}

bool OpenMediaSource(Kv_DX8_MediaTexture* media, const DemoOptions& options, const std::string& file,
                     std::string* error) {
  media->SetLoopingEnabled(true);
  media->SetPlayLoad(true);
  media->SetIncludeMediaFile(true);
  std::string source = file;
  switch (options.media) {
    case DemoOptions::MediaKind::GeneratedClip:
    case DemoOptions::MediaKind::File:
      // The check is against the channel's fixed-size name buffer, and >= keeps room for the
      // terminating zero: in an N-byte buffer, a path of N-1 characters fits and one of N does
      // not.
      if (file.size() >= sizeof media->fileName) return *error = "media file path too long: " + file, false;
      media->SetMediaType(Kv_DX8_MediaTexture::eMediaFile);
      break;
    case DemoOptions::MediaKind::Url:
      source = options.mediaSource;
      if (source.size() >= sizeof media->mediaUrl) return *error = "media URL too long: " + source, false;
      media->SetMediaType(Kv_DX8_MediaTexture::eMediaURL);
      break;
    case DemoOptions::MediaKind::Capture: {
      const int count = media->GetCaptureDevicesCount();
      // count is cast to captureIndex's unsigned type for the comparison; with no devices count is
      // 0 and every index is refused.
      if (options.captureIndex >= static_cast<unsigned long>(count)) {
        *error = "no capture device " + std::to_string(options.captureIndex) + " (" + std::to_string(count) +
                 " found; see --list-devices)";
        return false;
      }
      media->SelectCaptureDeviceByIndex(options.captureIndex);
      media->SetMediaType(Kv_DX8_MediaTexture::eMediaCapture);
      // Open gets this description, not a path; the index selected above is what picks the device,
      // and the text also names it in the failure message.
      source = "capture device " + std::to_string(options.captureIndex);
      break;
    }
  }
  if (!Open(media, source)) {
    *error = "media source cannot be opened: " + source;
    return false;
  }
  return true;
}

bool MediaFileHasVideo(const std::string& file) {
  AVFormatContext* format = nullptr;
  // A failed open, or stream info that cannot be found, leaves the answer true, so the caller goes
  // on and the real open reports the problem; only a successful probe with no video stream gives
  // false.
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) != 0) return true;
  bool video = true;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    video = false;
    for (unsigned i = 0; i < format->nb_streams; ++i)
      video = video || format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  }
  avformat_close_input(&format);
  return video;
}

std::string SoundLine() {
  const std::vector<SoundReport> reports = CSoundRenderer::Reports();
  if (reports.empty()) return kNoSoundOutput;
  std::string line = "sound to " + reports.front().where;
  if (reports.front().ahead) {
    // ahead is in 100-nanosecond units, so dividing by 1e4 gives milliseconds: 250000 prints as
    // +25.0 ms, and %+ always shows the sign.
    char offset[64];
    // The renderer's own figure: how far the sound it tracks is ahead of the clock the
    // pictures follow, not an offset measured at the output.
    std::snprintf(offset, sizeof offset, ", sound ahead of the picture clock %+.1f ms",
                  static_cast<double>(*reports.front().ahead) / 1e4);
    line += offset;
  }
  if (reports.front().underruns > 0)
    line += ", " + std::to_string(reports.front().underruns) + " underruns";
  return line;
}

double MediaFileFrameRate(const std::string& file) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) != 0) return 0;
  double rate = 0;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    for (unsigned i = 0; i < format->nb_streams && rate == 0; ++i) {
      const AVStream* stream = format->streams[i];
      if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      // avg_frame_rate is used when its numerator is positive, else r_frame_rate; a stream with
      // neither leaves rate 0 and the loop goes on to the next stream. For example, 30000/1001
      // gives about 29.97.
      const AVRational r = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
      if (r.num > 0 && r.den > 0) rate = av_q2d(r);
    }
  }
  avformat_close_input(&format);
  return rate;
}

std::vector<std::string> CaptureDeviceLines(Kv_DX8_MediaTexture* media) {
  std::vector<std::string> lines;
  const int count = media->GetCaptureDevicesCount();
  for (int i = 0; i < count; ++i) {
    const char* name = media->GetCaptureDeviceName(static_cast<unsigned long>(i));
    lines.push_back(std::to_string(i) + ": " + (name ? name : "(no name)"));
  }
  return lines;
}

// On the software device the call log is cleared before SetTexture, so only the calls it causes
// are looked at, and cleared again afterwards; a frame counts as copied when any CopyRects
// succeeded. On the OpenGL device the copy counter is compared before and after. Any other device
// never reports a copy.
bool TextureConsumer::Bind() {
  bool copied = false;
  if (auto* software = dynamic_cast<SoftwareDevice*>(device_)) {
    software->ClearCalls();
    media_->SetTexture(0);
    for (const DeviceCall& call : software->Calls())
      if (call.kind == DeviceCallKind::CopyRects && call.result == D3D_OK) copied = true;
    software->ClearCalls();
  } else if (auto* drawing = dynamic_cast<GlDevice*>(device_)) {
    const std::uint64_t before = drawing->Counters().copies;
    media_->SetTexture(0);
    copied = drawing->Counters().copies != before;
  }
  if (copied) ++framesShown_;
  const double start = media_->GetStartPosition(), end = media_->GetEndPosition();
  // When start and end do not form a range, the duration is the loop length, so a wrap from near
  // the end back to 0 still counts as played time.
  const double range = end > start ? end - start : media_->GetDuration();
  tally_.Observe(media_->GetCurrentPosition(), range, media_->GetPlaybackStatus() == Kv_DX8_MediaTexture::ePlaying);
  return copied;
}

bool TextureConsumer::CopyBoundTexture(TextureBits* bits) {
  IDirect3DBaseTexture8* bound = nullptr;
  // GetTexture adds a reference, so the texture is released after the copy whether or not it
  // succeeded; the cast takes stage 0 to hold a 2D texture.
  if (device_->GetTexture(0, &bound) != D3D_OK || !bound) return false;
  const bool copied = CopyTextureBits(static_cast<IDirect3DTexture8*>(bound), bits) == D3D_OK;
  bound->Release();
  return copied;
}

std::string TextureConsumer::NoFrameCause() const {
  if (!media_->GetIsRenderReady()) return "the media texture is not open";
  char where[96];
  std::snprintf(where, sizeof where, "at %.0f of %.0f ms", media_->GetCurrentPosition(), media_->GetDuration());
  switch (media_->GetPlaybackStatus()) {
    case Kv_DX8_MediaTexture::eStopped: return std::string("playback stopped ") + where;
    case Kv_DX8_MediaTexture::ePaused: return std::string("playback paused ") + where;
    default: return std::string("playing ") + where + " without a decoded frame reaching the texture";
  }
}
