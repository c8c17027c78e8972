#include "platform/dshow/ffmpeg/media_demuxer.h"

#include <algorithm>
#include <mutex>

namespace ffmedia {

namespace {

void InitialiseNetworkOnce() {
  static std::once_flag once;
  std::call_once(once, [] { avformat_network_init(); });
}

bool IsNetworkUrl(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::string& TrustedCertificateFile() {
  static std::string file = "/etc/ssl/certs/ca-certificates.crt";
  return file;
}

}  // namespace

const std::string& TrustedCertificates() { return TrustedCertificateFile(); }
void SetTrustedCertificates(const std::string& pemFile) { TrustedCertificateFile() = pemFile; }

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
  realEnd_ = 0;
  timeBases_.clear();
  InputContextPtr opened;
  const int result = OpenContext(options, &opened);
  if (result < 0) return result;
  context_ = std::move(opened);
  packetsRead_ = rewound_ = false;
  startTime_ = context_->start_time == AV_NOPTS_VALUE ? 0 : context_->start_time;
  for (unsigned i = 0; i < context_->nb_streams; ++i) timeBases_.push_back(context_->streams[i]->time_base);
  if (!Seekable() && IsNetworkUrl(url)) {
    // Without byte ranges a container whose index follows its data (an MP4 written in one
    // pass) has gone past its pictures once the index is read, and can never deliver one:
    // better to fail the open than to play nothing. The packet read to find out is kept.
    peeked_ = MakePacket();
    if (!peeked_) return AVERROR(ENOMEM);
    int read;
    while ((read = av_read_frame(context_.get(), peeked_.get())) == AVERROR(EAGAIN)) {
    }
    if (read < 0) {
      peeked_.reset();
      context_.reset();
      return read == AVERROR_EOF ? AVERROR_INVALIDDATA : read;
    }
  }
  if (context_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE && !format &&
      Seekable() && !IsNetworkUrl(url)) {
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

int Demuxer::OpenContext(AVDictionary** options, InputContextPtr* opened) const {
  if (IsNetworkUrl(url_)) InitialiseNetworkOnce();

  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return AVERROR(ENOMEM);
  raw->interrupt_callback.callback = &Demuxer::InterruptCallback;
  raw->interrupt_callback.opaque = const_cast<Demuxer*>(this);

  Options networkOptions;
  AVDictionary** openOptions = options;
  if (IsNetworkUrl(url_) && !options) {
    // A server that stops answering must not hold the streaming thread for ever.
    networkOptions.Set("rw_timeout", "15000000");
    openOptions = networkOptions.Address();
  }
  if (url_.rfind("https://", 0) == 0) {
    // FFmpeg accepts any certificate unless asked to check it, and then anyone on the path
    // could substitute the media.
    av_dict_set(openOptions, "tls_verify", "1", 0);
    av_dict_set(openOptions, "ca_file", TrustedCertificates().c_str(), 0);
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

int Demuxer::Reopen() {
  InputContextPtr opened;
  const int result = OpenContext(nullptr, &opened);
  if (result < 0) return result;
  // The same media again: its streams must be those the pins were made for. On failure the
  // old input stays, so the streams' descriptions stay valid.
  if (opened->nb_streams != timeBases_.size()) return AVERROR_INVALIDDATA;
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
  while ((read = av_read_frame(context_.get(), packet.get())) >= 0 || read == AVERROR(EAGAIN)) {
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
  // Demuxers do not all pass the interruption on as AVERROR_EXIT.
  if (read == AVERROR_EXIT || (read < 0 && abort_.load(std::memory_order_acquire))) {
    aborted_ = true;
    return AVERROR_EXIT;
  }
  return read;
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
  if (aborted_ && IsNetworkUrl(url_)) {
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
  if (!Seekable() && IsNetworkUrl(url_)) {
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
  if (result == AVERROR_EXIT || (result < 0 && abort_.load(std::memory_order_acquire))) {
    aborted_ = true;
    return AVERROR_EXIT;
  }
  if (result < 0) return result;
  rewound_ = time == 0;
  return 0;
}

}  // namespace ffmedia
