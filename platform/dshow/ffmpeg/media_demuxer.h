#pragma once
// A media file or http(s) stream opened with libavformat: its streams, its compressed
// packets in order, and seeking back to a key frame. Media times are 100-nanosecond units
// counted from the first timestamp of the media, so the first frame is at time 0.
//
// One thread reads and seeks; RequestAbort may be called from any thread to make a blocked
// network read (or open) return promptly with AVERROR_EXIT. Whatever a protocol reports for
// the interruption, every open, read, seek and reopen that fails once aborting returns
// AVERROR_EXIT.

#include <atomic>
#include <string>
#include <vector>

#include "platform/dshow/ffmpeg/av_handles.h"
#include "platform/dshow/ffmpeg/media_time.h"
#include "platform/dshow/ffmpeg/source_url.h"

namespace ffmedia {

// The certificate authorities every TLS server a source reaches must be vouched for by: a
// file of PEM certificates, the system's store (ca-certificates) unless set otherwise.
// Process-wide, and may be set from any thread; an open or reopen uses the file set when it
// starts.
std::string TrustedCertificates();
void SetTrustedCertificates(const std::string& pemFile);

class Demuxer {
 public:
  Demuxer() = default;
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  // Opens a path or URL and reads enough of it to know every stream's parameters. format
  // forces an input format (capture devices); null probes the content. options may hold
  // format-specific settings (frame size of a device); unused entries are left in it.
  // 0, or a negative AVERROR (missing file, unknown or corrupt content, no streams, a TLS
  // server whose certificate is not vouched for by TrustedCertificates() or does not name the
  // host, an https source redirected to an unencrypted one).
  int Open(const std::string& url, const AVInputFormat* format = nullptr,
           AVDictionary** options = nullptr);

  int StreamCount() const { return context_ ? static_cast<int>(context_->nb_streams) : 0; }
  const AVStream* Stream(int index) const { return context_->streams[index]; }
  AVFormatContext* Context() const { return context_.get(); }

  // The length of the media; 0 when it is not known (live sources). Where FFmpeg can only
  // estimate it from the bit rate, the end of a local file is found by reading it through.
  REFERENCE_TIME Duration() const;
  // Whether the input can move its read position; a web server without byte ranges cannot,
  // and SeekToKeyFrame then reopens the stream and reads forward from the start.
  bool Seekable() const;

  // The next packet of any stream (the caller unreferences it). 0, AVERROR_EOF at the end,
  // AVERROR_EXIT after RequestAbort, or another negative AVERROR (AVERROR(EACCES) once an
  // https source's server has sent the reading to an unencrypted one).
  int ReadPacket(AVPacket* packet);

  // Media time of a packet's presentation (its decoding time when it has none); kUnknownTime
  // when it carries neither.
  REFERENCE_TIME PacketTime(const AVPacket& packet) const;
  REFERENCE_TIME PacketDuration(const AVPacket& packet) const;

  // Positions the reading at a key frame at or before the given media time, so that decoding
  // forward from there reaches the frame at that time; on an input that cannot seek, at the
  // start of the media. 0 or a negative AVERROR (AVERROR_EXIT after RequestAbort).
  int SeekToKeyFrame(REFERENCE_TIME time);

  void RequestAbort() { abort_.store(true, std::memory_order_release); }
  void ClearAbort() { abort_.store(false, std::memory_order_release); }

 private:
  using OpenInputCall = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);
  static int InterruptCallback(void* self);
  // Every input the format context opens, the source's own and a playlist's parts.
  static int OpenInput(AVFormatContext* context, AVIOContext** input, const char* url, int flags,
                       AVDictionary** options);
  int OpenContext(AVDictionary** options, InputContextPtr* opened);
  int Reopen();
  bool SameStreams(const AVFormatContext& other) const;
  int FindRealEnd();
  // The one place aborts are recognised: a failure while aborting becomes AVERROR_EXIT.
  int Settle(int result);

  std::string url_;
  SourceKind kind_;
  const AVInputFormat* format_ = nullptr;
  OpenInputCall defaultOpenInput_ = nullptr;
  InputContextPtr context_;
  bool packetsRead_ = false;  // since the last open
  PacketPtr peeked_;  // read at the open, delivered first
  bool aborted_ = false;  // a read or seek returned AVERROR_EXIT since the last open
  bool rewound_ = false;  // sought to the start, nothing read since
  REFERENCE_TIME realEnd_ = 0;  // found by reading through; 0 when not looked for
  // Of the first open, kept through reopening: streaming threads read them unlocked.
  int64_t startTime_ = 0;  // in AV_TIME_BASE units
  std::vector<AVRational> timeBases_;
  std::atomic<bool> abort_{false};
};

// Text of an AVERROR, for diagnostics.
std::string ErrorText(int error);

}  // namespace ffmedia
