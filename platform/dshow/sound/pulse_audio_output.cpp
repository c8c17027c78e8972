// The user's default output through the sound server's client library (served by PulseAudio
// and by PipeWire). Its timing interpolates the device's played position between the
// server's reports, latency included, so Latency() is smooth enough to pace pictures.
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/dshow/sound/audio_output.h"

namespace {

// The longest a connection to a server that answers slowly may take; one that is not there
// fails at once.
constexpr pa_usec_t kConnectTimeout = 2 * PA_USEC_PER_SEC;
// What the device should hold ahead of what is heard: short, so that pause and flush are
// quick; the renderer keeps its own reserve queued behind it.
constexpr pa_usec_t kTargetLatency = 40 * PA_USEC_PER_MSEC;

class PulseAudioOutput final : public AudioOutput {
 public:
  PulseAudioOutput() = default;
  PulseAudioOutput(const PulseAudioOutput&) = delete;
  PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

  ~PulseAudioOutput() override {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  // False, with the reason, when no stream could be made.
  bool Open(const SoundFormat& format, std::string* why) {
    auto fail = [&](const char* what) {
      if (why) *why = what;
      return false;
    };
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(format.sampleRate),
                        static_cast<uint8_t>(format.channels)};
    if (!pa_sample_spec_valid(&spec)) return fail("unsupported sound format");
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return fail("no main loop");
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
      return fail("no main loop thread");
    }
    pa_threaded_mainloop_lock(loop_);
    const bool ready = Connect(spec, why);
    pa_threaded_mainloop_unlock(loop_);
    return ready;
  }

  bool Write(const float* frames, std::size_t count) override {
    if (gone_.load(std::memory_order_acquire)) return false;
    pa_threaded_mainloop_lock(loop_);
    const int result =
        pa_stream_write(stream_, frames, count * frameBytes_, nullptr, 0, PA_SEEK_RELATIVE);
    if (result >= 0 && count > 0) {
      if (!holds_) Forget(pa_stream_update_timing_info(stream_, nullptr, nullptr));
      holds_ = true;
      Cork(paused_);
    }
    pa_threaded_mainloop_unlock(loop_);
    if (result < 0) gone_.store(true, std::memory_order_release);
    return result >= 0;
  }

  // From the server's last timing report, moved on by its age while the device plays. Not the
  // client library's interpolated time: that one never goes back, and it can run seconds
  // ahead at the start (from the sink's latency before the stream's own took effect), which
  // reads as no latency at all until the sound catches up.
  std::optional<REFERENCE_TIME> Latency() override {
    if (gone_.load(std::memory_order_acquire)) return std::nullopt;
    pa_threaded_mainloop_lock(loop_);
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    std::optional<REFERENCE_TIME> latency;
    if (timing && !timing->write_index_corrupt && !timing->read_index_corrupt) {
      const int64_t queued = std::max<int64_t>(0, timing->write_index - timing->read_index);
      int64_t usec = static_cast<int64_t>(pa_bytes_to_usec(static_cast<uint64_t>(queued), &spec_));
      // Not yet playing, what it holds is heard from when it starts.
      if (timing->playing && !corked_)
        usec += static_cast<int64_t>(timing->sink_usec + timing->transport_usec) -
                static_cast<int64_t>(pa_timeval_age(&timing->timestamp));
      latency = std::max<int64_t>(0, usec) * 10;
    }
    pa_threaded_mainloop_unlock(loop_);
    return latency;
  }

  void SetPaused(bool paused) override {
    pa_threaded_mainloop_lock(loop_);
    paused_ = paused;
    Cork(paused_ || !holds_);
    pa_threaded_mainloop_unlock(loop_);
  }

  void Flush() override {
    pa_threaded_mainloop_lock(loop_);
    Forget(pa_stream_flush(stream_, nullptr, nullptr));
    holds_ = false;
    Cork(true);
    pa_threaded_mainloop_unlock(loop_);
  }

  std::string Where() const override { return where_; }
  int Underruns() const override { return underruns_.load(std::memory_order_relaxed); }

 private:
  static void Signal(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

  static void OnContextState(pa_context* context, void* self) {
    auto* out = static_cast<PulseAudioOutput*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
      out->gone_.store(true, std::memory_order_release);
    Signal(out->loop_);
  }

  static void OnStreamState(pa_stream* stream, void* self) {
    auto* out = static_cast<PulseAudioOutput*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
      out->gone_.store(true, std::memory_order_release);
    Signal(out->loop_);
  }

  static void OnUnderflow(pa_stream*, void* self) {
    static_cast<PulseAudioOutput*>(self)->underruns_.fetch_add(1, std::memory_order_relaxed);
  }

  static void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* out = static_cast<PulseAudioOutput*>(self);
    out->timedOut_ = true;
    Signal(out->loop_);
  }

  // Nothing waits for an operation to finish: the server carries them out in order.
  static void Forget(pa_operation* operation) {
    if (operation) pa_operation_unref(operation);
  }

  // The stream plays only while it holds sound: uncorked and empty, the client library's
  // interpolated position runs on as if it played (and never goes back), so the latency after
  // a late first write would read short by the wait. The main loop's lock held.
  void Cork(bool corked) {
    if (corked == corked_) return;
    corked_ = corked;
    Forget(pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr));
  }

  // The main loop's lock held.
  bool Connect(const pa_sample_spec& spec, std::string* why) {
    auto fail = [&](const char* what) {
      if (why) *why = what;
      return false;
    };
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "media texture");
    if (!context_) return fail("no sound server context");
    pa_context_set_state_callback(context_, &OnContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return fail("no sound server");
    pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + kConnectTimeout,
                                                 &OnTimeout, this);
    auto finish = [&](bool ok, const char* what) {
      if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
      return ok ? true : fail(what);
    };
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) return finish(false, "no sound server");
      if (timedOut_) return finish(false, "the sound server did not answer");
      pa_threaded_mainloop_wait(loop_);
    }

    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(context_, "sound", &spec, &map);
    if (!stream_) return finish(false, "the sound server refused the stream");
    frameBytes_ = pa_frame_size(&spec);
    spec_ = spec;
    pa_stream_set_state_callback(stream_, &OnStreamState, this);
    pa_stream_set_underflow_callback(stream_, &OnUnderflow, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatency, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY |
        PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
      return finish(false, "the sound server refused the stream");
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return finish(false, "the sound server refused the stream");
      if (timedOut_) return finish(false, "the sound server did not answer");
      pa_threaded_mainloop_wait(loop_);
    }
    const char* device = pa_stream_get_device_name(stream_);
    where_ = std::string("sound server output \"") + (device ? device : "default") + "\"";
    return finish(true, nullptr);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;  // main loop's lock
  pa_stream* stream_ = nullptr;    // main loop's lock
  std::size_t frameBytes_ = 0;
  pa_sample_spec spec_{};
  bool timedOut_ = false;  // main loop's lock
  bool paused_ = true;     // as asked; main loop's lock
  bool holds_ = false;     // written to since opened or flushed; main loop's lock
  bool corked_ = true;     // opened corked; main loop's lock
  std::atomic<bool> gone_{false};
  std::atomic<int> underruns_{0};
  std::string where_;
};

}  // namespace

std::unique_ptr<AudioOutput> OpenDefaultAudioOutput(const SoundFormat& format, std::string* why) {
  auto out = std::make_unique<PulseAudioOutput>();
  if (!out->Open(format, why)) return nullptr;
  return out;
}
