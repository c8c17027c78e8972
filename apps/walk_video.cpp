/*
 * Encodes a drawn walk as H.264 in an MP4 file through FFmpeg and picks a poster picture.
 * H264Writer's Open builds the whole chain (container, encoder, stream, BGRA-to-YUV420P scaler and
 * frame) and keeps it only when every step succeeded; Write converts one picture and sends it with
 * the next timestamp; Close drains the encoder and writes the trailer, once. RecordWalk draws each
 * path sample, times drawing and encoding separately, keeps the picture whose media screen scores
 * best and writes it as a PNG after the video.
 */
#include "apps/walk_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <thread>

#include "apps/walk_renderer.h"
#include "platform/d3d8/png_writer.h"

// Seconds on the steady clock; only differences between two readings mean anything.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

std::string AvError(const char* step, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(step) + ": " + text;
}

}  // namespace

// Owns every FFmpeg object of one open video; its destructor frees whatever was made, so a
// half-built State from a failed Open is freed too.
struct H264Writer::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int width = 0, height = 0;
  // The next frame's timestamp in 1/fps units: frame 45 at 30 fps is shown at 1.5 s.
  std::int64_t next = 0;
  bool headerWritten = false;

  ~State() {
    if (format && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
    avformat_free_context(format);
    avcodec_free_context(&codec);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }

  // Sends frame (null drains) and writes every packet the encoder gives back.
  bool Send(AVFrame* picture, std::string* error) {
    int code = avcodec_send_frame(codec, picture);
    if (code < 0) return *error = AvError("encoding", code), false;
    // One frame can yield none or several packets; EAGAIN (wants more input) or EOF (drained) ends
    // the loop normally, and any other code is an error.
    while ((code = avcodec_receive_packet(codec, packet)) >= 0) {
      // The muxer may set its own stream time base when writing the header, so timestamps are
      // converted from the encoder's.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      code = av_interleaved_write_frame(format, packet);
      if (code < 0) return *error = AvError("writing", code), false;
    }
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF ? true : (*error = AvError("encoding", code), false);
  }
};

H264Writer::H264Writer() = default;

H264Writer::~H264Writer() {
  std::string ignored;
  Close(&ignored);
}

bool H264Writer::Open(const std::string& file, int width, int height, int fps, std::string* error) {
  // YUV420P keeps chroma at half resolution each way, so odd sizes are turned away.
  if (width <= 0 || height <= 0 || width % 2 || height % 2 || fps <= 0)
    return *error = "the video needs an even width and height", false;
  auto s = std::make_unique<State>();
  s->width = width;
  s->height = height;
  int code = avformat_alloc_output_context2(&s->format, nullptr, "mp4", file.c_str());
  if (code < 0 || !s->format) return *error = AvError("mp4 output", code), false;
  // FFmpeg's x264 encoder where it is built in; any H.264 encoder otherwise.
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  if (!encoder) encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!encoder) return *error = "no H.264 encoder in this FFmpeg", false;
  s->codec = avcodec_alloc_context3(encoder);
  s->codec->width = width;
  s->codec->height = height;
  s->codec->pix_fmt = AV_PIX_FMT_YUV420P;
  s->codec->time_base = AVRational{1, fps};
  s->codec->framerate = AVRational{fps, 1};
  // A key frame at least every two seconds: every 60 frames at 30 fps.
  s->codec->gop_size = 2 * fps;
  if (s->format->oformat->flags & AVFMT_GLOBALHEADER) s->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Their results are not checked: an encoder without these options opens with its own defaults.
  av_opt_set(s->codec->priv_data, "preset", "veryfast", 0);
  av_opt_set(s->codec->priv_data, "crf", "23", 0);
  if ((code = avcodec_open2(s->codec, encoder, nullptr)) < 0) return *error = AvError("opening the encoder", code), false;
  s->stream = avformat_new_stream(s->format, nullptr);
  if (!s->stream) return *error = "no stream", false;
  s->stream->time_base = s->codec->time_base;
  avcodec_parameters_from_context(s->stream->codecpar, s->codec);
  if ((code = avio_open(&s->format->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0)
    return *error = AvError(("cannot write " + file).c_str(), code), false;
  if ((code = avformat_write_header(s->format, nullptr)) < 0) return *error = AvError("mp4 header", code), false;
  s->headerWritten = true;
  s->scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                             nullptr, nullptr);
  s->frame = av_frame_alloc();
  s->packet = av_packet_alloc();
  if (!s->scaler || !s->frame || !s->packet) return *error = "out of memory", false;
  s->frame->format = AV_PIX_FMT_YUV420P;
  s->frame->width = width;
  s->frame->height = height;
  if ((code = av_frame_get_buffer(s->frame, 0)) < 0) return *error = AvError("frame buffer", code), false;
  // Only a fully built chain is kept; on any earlier return s frees the partial one.
  state_ = std::move(s);
  return true;
}

bool H264Writer::Write(const std::uint32_t* picture, std::string* error) {
  if (!state_) return *error = "the video is not open", false;
  State& s = *state_;
  // The encoder may still hold the previous frame's buffers; this gives the frame ones it can
  // overwrite.
  if (av_frame_make_writable(s.frame) < 0) return *error = "frame buffer busy", false;
  // 0xAARRGGBB values are B, G, R, A bytes on a little-endian machine.
  const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(picture)};
  const int strides[1] = {4 * s.width};
  sws_scale(s.scaler, planes, strides, 0, s.height, s.frame->data, s.frame->linesize);
  s.frame->pts = s.next++;
  return s.Send(s.frame, error);
}

bool H264Writer::Close(std::string* error) {
  if (!state_) return true;
  // Moved out first, so a later Close, such as the destructor's, returns true at once.
  std::unique_ptr<State> s = std::move(state_);
  bool ok = s->Send(nullptr, error);
  if (s->headerWritten) {
    const int code = av_write_trailer(s->format);
    // A trailer failure is reported only when draining succeeded, so the first error is the one
    // kept.
    if (code < 0 && ok) ok = (*error = AvError("mp4 trailer", code), false);
  }
  return ok;
}

bool RecordWalk(GlDevice* device, DemoScene& scene, const LevelDescription& level, const DebugLines& lines,
                const std::vector<PathSample>& path, UINT width, UINT height, int fps, bool paced,
                const std::string& videoFile, const std::string& posterFile, WalkVideoReport* report,
                std::string* error) {
  *report = {};
  if (path.empty()) return *error = "no walk to draw", false;
  H264Writer writer;
  if (!writer.Open(videoFile, static_cast<int>(width), static_cast<int>(height), fps, error)) return false;
  WalkRenderer renderer(device, scene, level, lines, width, height);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint32_t> poster;
  float posterShare = -1;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Frame i is due i/fps seconds after the start: at 30 fps, frame 45 waits until 1.5 s.
    if (paced) std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * static_cast<long long>(i) / fps));
    // The heading over the last few frames, steadier than a single step.
    const D3DXVECTOR3 heading = path[i].position - path[i >= 8 ? i - 8 : 0].position;
    double before = SteadySeconds();
    if (!renderer.DrawFrame(path[i].position, heading)) return *error = "the device refused to draw", false;
    UINT w = 0, h = 0;
    const std::vector<std::uint32_t>& picture = renderer.Picture(&w, &h);
    double after = SteadySeconds();
    report->drawSeconds += after - before;
    if (w != width || h != height) return *error = "the device's picture has another size", false;
    // A screen seen whole beats any cut one; the middle frame beats those without a screen.
    const float share = (renderer.ScreenWhole() ? 1 : 0) + renderer.ScreenShare() + (i == path.size() / 2 ? 1e-6f : 0);
    if (share > posterShare) posterShare = share, poster = picture;
    before = after;
    if (!writer.Write(picture.data(), error)) return false;
    report->encodeSeconds += SteadySeconds() - before;
    ++report->frames;
  }
  const double before = SteadySeconds();
  if (!writer.Close(error)) return false;
  report->encodeSeconds += SteadySeconds() - before;
  if (!WriteArgbPng(posterFile.c_str(), width, height, poster.data())) return *error = "cannot write " + posterFile, false;
  report->queries = renderer.Queries();
  report->hits = renderer.Hits();
  report->videoFile = videoFile;
  report->posterFile = posterFile;
  return true;
}
