#include "platform/dshow/ffmpeg/media_demuxer.h"

#include <algorithm>
#include <mutex>

extern "C" {
#include <libavutil/opt.h>
}

namespace ffmedia {

namespace {

void InitialiseNetworkOnce() {
  static std::once_flag once;
  std::call_once(once, [] { avformat_network_init(); });
}

// Streaming threads read the setting when they reopen a stream, while the host may set it.
struct TrustedCertificateSetting {
  std::mutex lock;
  std::string file = "/etc/ssl/certs/ca-certificates.crt";
};

TrustedCertificateSetting& TrustedCertificateFile() {
  static TrustedCertificateSetting setting;
  return setting;
}

// Every TLS layer an open makes checks its peer, however deep it is wrapped: FFmpeg accepts
// any certificate unless asked, and then anyone on the path could substitute the media.
void RequireVerifiedPeers(AVDictionary** options) {
  av_dict_set(options, "tls_verify", "1", 0);
  av_dict_set(options, "ca_file", TrustedCertificates().c_str(), 0);
}

// Whether an opened input still reads over TLS after the redirects it followed. Inputs that
// cannot be redirected report no location and stay what they were opened as.
bool StaysSecure(AVIOContext* input) {
  uint8_t* location = nullptr;
  if (!input || av_opt_get(input, "location", AV_OPT_SEARCH_CHILDREN, &location) < 0 || !location)
    return true;
  const bool secure = ClassifySource(reinterpret_cast<const char*>(location)).secure;
  av_free(location);
  return secure;
}

// What an https source answers when it would continue unencrypted: refused like a server
// whose certificate is not vouched for.
constexpr int kDowngradeRefused = AVERROR(EACCES);

}  // namespace

std::string TrustedCertificates() {
  TrustedCertificateSetting& setting = TrustedCertificateFile();
  std::lock_guard lock(setting.lock);
  return setting.file;
}

void SetTrustedCertificates(const std::string& pemFile) {
  TrustedCertificateSetting& setting = TrustedCertificateFile();
  std::lock_guard lock(setting.lock);
  setting.file = pemFile;
}

std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

int Demuxer::InterruptCallback(void* self) {
  return static_cast<Demuxer*>(self)->abort_.load(std::memory_order_acquire) ? 1 : 0;
}

int Demuxer::Open(const std::string& url, const AVInputFormat* format, AVDictionary** options) {
  context_.reset();
  peeked_.reset();
  url_ = url;
  format_ = format;
  // A device read through its own format opens no URL.
  kind_ = format && (format->flags & AVFMT_NOFILE) ? SourceKind{} : ClassifySource(url);
  realEnd_ = 0;
  timeBases_.clear();
  InputContextPtr opened;
  const int result = Settle(OpenContext(options, &opened));
  if (result < 0) return result;
  context_ = std::move(opened);
  packetsRead_ = rewound_ = aborted_ = false;
  startTime_ = context_->start_time == AV_NOPTS_VALUE ? 0 : context_->start_time;
  for (unsigned i = 0; i < context_->nb_streams; ++i) timeBases_.push_back(context_->streams[i]->time_base);
  if (!Seekable() && kind_.network) {
    // Without byte ranges a container whose index follows its data (an MP4 written in one
    // pass) has gone past its pictures once the index is read, and can never deliver one:
    // better to fail the open than to play nothing. The packet read to find out is kept.
    peeked_ = MakePacket();
    if (!peeked_) return AVERROR(ENOMEM);
    int read;
    while ((read = Settle(av_read_frame(context_.get(), peeked_.get()))) == AVERROR(EAGAIN)) {
    }
    if (read < 0) {
      peeked_.reset();
      context_.reset();
      return read == AVERROR_EOF ? AVERROR_INVALIDDATA : read;
    }
  }
  if (context_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE && !format &&
      Seekable() && !kind_.network) {
    // A raw elementary stream's bit-rate guess can be far too short, and playback ends
    // there; its real end costs one read through the file, without decoding.
    const int found = FindRealEnd();
    if (found < 0) {
      context_.reset();
      return found;
    }
  }
  return 0;
}

int Demuxer::Settle(int result) {
  // Protocols do not all pass the interruption on as AVERROR_EXIT (a TLS layer reports an
  // aborted handshake or read as an I/O error): any failure once aborting is the abort.
  if (result >= 0 || (result != AVERROR_EXIT && !abort_.load(std::memory_order_acquire))) return result;
  aborted_ = true;
  return AVERROR_EXIT;
}

int Demuxer::OpenInput(AVFormatContext* context, AVIOContext** input, const char* url, int flags,
                       AVDictionary** options) {
  const Demuxer& self = *static_cast<const Demuxer*>(context->opaque);
  const SourceKind kind = ClassifySource(url);
  // Playlists open their parts through here too: an https source's parts are https too.
  if (self.kind_.secure && !kind.secure) return kDowngradeRefused;
  Options none;
  if (!options) options = none.Address();
  if (kind.network) RequireVerifiedPeers(options);
  const int opened = self.defaultOpenInput_(context, input, url, flags, options);
  if (opened < 0) return opened;
  // An https server may redirect anywhere, plain http included.
  if (self.kind_.secure && !StaysSecure(*input)) {
    avio_closep(input);
    return kDowngradeRefused;
  }
  return 0;
}

int Demuxer::OpenContext(AVDictionary** options, InputContextPtr* opened) {
  if (kind_.network) InitialiseNetworkOnce();

  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return AVERROR(ENOMEM);
  raw->interrupt_callback.callback = &Demuxer::InterruptCallback;
  raw->interrupt_callback.opaque = this;
  raw->opaque = this;
  defaultOpenInput_ = raw->io_open;
  raw->io_open = &Demuxer::OpenInput;

  Options ownOptions;
  AVDictionary** openOptions = options ? options : ownOptions.Address();
  if (kind_.network) {
    // A server that stops answering must not hold the streaming thread for ever.
    if (!options) ownOptions.Set("rw_timeout", "15000000");
    RequireVerifiedPeers(openOptions);
  }
  // On failure avformat_open_input frees the context itself.
  int result = avformat_open_input(&raw, url_.c_str(), format_, openOptions);
  if (result < 0) return result;
  InputContextPtr context(raw);

  result = avformat_find_stream_info(context.get(), nullptr);
  if (result < 0) return result;
  if (context->nb_streams == 0) return AVERROR_INVALIDDATA;
  *opened = std::move(context);
  return 0;
}

bool Demuxer::SameStreams(const AVFormatContext& other) const {
  if (other.nb_streams != timeBases_.size()) return false;
  for (unsigned i = 0; i < other.nb_streams; ++i) {
    const AVStream& now = *other.streams[i];
    const AVStream& was = *context_->streams[i];
    if (av_cmp_q(now.time_base, timeBases_[i]) != 0 || now.codecpar->codec_type != was.codecpar->codec_type ||
        now.codecpar->codec_id != was.codecpar->codec_id || now.codecpar->width != was.codecpar->width ||
        now.codecpar->height != was.codecpar->height)
      return false;
  }
  return true;
}

int Demuxer::Reopen() {
  InputContextPtr opened;
  const int result = Settle(OpenContext(nullptr, &opened));
  if (result < 0) return result;
  // The same media again: its streams must be those the pins were made for, stamped in the
  // same time bases (streaming threads read them unlocked). On failure the old input stays,
  // so the streams' descriptions stay valid.
  if (!SameStreams(*opened)) return AVERROR_INVALIDDATA;
  context_ = std::move(opened);
  packetsRead_ = false;
  aborted_ = false;
  rewound_ = false;
  peeked_.reset();
  return 0;
}

int Demuxer::FindRealEnd() {
  PacketPtr packet = MakePacket();
  if (!packet) return AVERROR(ENOMEM);
  REFERENCE_TIME end = 0;
  int read;
  while ((read = Settle(av_read_frame(context_.get(), packet.get()))) >= 0 || read == AVERROR(EAGAIN)) {
    if (read < 0) continue;
    const REFERENCE_TIME time = PacketTime(*packet);
    if (time != kUnknownTime) end = std::max(end, time + PacketDuration(*packet));
    av_packet_unref(packet.get());
  }
  if (read == AVERROR_EXIT) return read;
  // Back to the start the simple way: the stream cannot be trusted to seek by time.
  const int reopened = Reopen();
  if (reopened < 0) return reopened;
  realEnd_ = end;
  return 0;
}

REFERENCE_TIME Demuxer::Duration() const {
  if (realEnd_ > 0) return realEnd_;
  if (!context_ || context_->duration == AV_NOPTS_VALUE || context_->duration <= 0) return 0;
  return ToReferenceTime(context_->duration, AV_TIME_BASE_Q);
}

bool Demuxer::Seekable() const {
  return context_ && context_->pb && (context_->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

int Demuxer::ReadPacket(AVPacket* packet) {
  if (!context_) return AVERROR(EINVAL);
  packetsRead_ = true;
  if (peeked_) {
    av_packet_move_ref(packet, peeked_.get());
    peeked_.reset();
    return 0;
  }
  int read = av_read_frame(context_.get(), packet);
  if (read == AVERROR_EOF && rewound_ && !abort_.load(std::memory_order_acquire)) {
    // A seek to the start that lands at the end (a single picture read as an image
    // sequence claims success and has nothing more): start over the simple way.
    rewound_ = false;
    const int reopened = Reopen();
    if (reopened < 0) return reopened;
    packetsRead_ = true;
    read = av_read_frame(context_.get(), packet);
  }
  if (read != AVERROR(EAGAIN)) rewound_ = false;
  if (read >= 0 && kind_.secure && !StaysSecure(context_->pb)) {
    // A request the demuxer made on its own (a range further on) was redirected.
    av_packet_unref(packet);
    return kDowngradeRefused;
  }
  return Settle(read);
}

REFERENCE_TIME Demuxer::PacketTime(const AVPacket& packet) const {
  const int64_t stamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
  if (stamp == AV_NOPTS_VALUE) return kUnknownTime;
  const auto index = static_cast<std::size_t>(packet.stream_index);
  // Streams that appear while reading (some containers announce none up front) have no
  // time base recorded: their packets are never delivered.
  if (index >= timeBases_.size()) return kUnknownTime;
  const AVRational timeBase = timeBases_[index];
  return ToReferenceTime(stamp, timeBase) - ToReferenceTime(startTime_, AV_TIME_BASE_Q);
}

REFERENCE_TIME Demuxer::PacketDuration(const AVPacket& packet) const {
  if (packet.duration <= 0 || static_cast<std::size_t>(packet.stream_index) >= timeBases_.size())
    return 0;
  return ToReferenceTime(packet.duration, timeBases_[static_cast<std::size_t>(packet.stream_index)]);
}

int Demuxer::SeekToKeyFrame(REFERENCE_TIME time) {
  if (!context_) return AVERROR(EINVAL);
  if (time < 0) time = 0;
  if (aborted_ && kind_.network) {
    // The connection of an aborted read may be one that stalled: reading on through it
    // (FFmpeg does for short forward seeks) would wait for the time-out.
    const int reopened = Reopen();
    if (reopened < 0) return reopened;
    aborted_ = false;
  }
  // A read aborted by RequestAbort leaves its error on the input, which would fail every
  // later read; the seek puts the reading on a fresh footing.
  if (context_->pb) {
    context_->pb->error = 0;
    context_->pb->eof_reached = 0;
  }
  // Straight after opening, the reading is still at the start: the packets read to find the
  // streams come first. Some demuxers (a single picture read as an image sequence) end at
  // once after a seek to the start instead.
  if (time == 0 && !packetsRead_) return 0;
  if (!Seekable() && kind_.network) {
    // Without byte ranges the only way back is a new request; the pictures before the
    // target are decoded and dropped as pre-roll.
    if (!packetsRead_) return 0;
    return Reopen();
  }
  const int64_t target = FromReferenceTime(time, AV_TIME_BASE_Q) + startTime_;
  // The latest key frame not after the target; decoding forward then reaches the target.
  int result = avformat_seek_file(context_.get(), -1, INT64_MIN, target, target, 0);
  if (result < 0 && result != AVERROR_EXIT)
    result = av_seek_frame(context_.get(), -1, target, AVSEEK_FLAG_BACKWARD);
  result = Settle(result);
  if (result < 0) return result;
  if (kind_.secure && !StaysSecure(context_->pb)) return kDowngradeRefused;
  rewound_ = time == 0;
  return 0;
}

}  // namespace ffmedia
