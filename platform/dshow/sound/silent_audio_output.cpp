// The output that plays into nothing, with the timing of a real one.
#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/dshow/sound/audio_output.h"

namespace {

class SilentAudioOutput final : public AudioOutput {
 public:
  explicit SilentAudioOutput(const SoundFormat& format) : rate_(std::max(format.sampleRate, 1)) {}

  bool Write(const float*, std::size_t count) override {
    std::lock_guard lock(lock_);
    Consume();
    queued_ += static_cast<double>(count) / rate_;
    written_ = true;
    return true;
  }

  std::optional<REFERENCE_TIME> Latency() override {
    std::lock_guard lock(lock_);
    if (!written_) return std::nullopt;
    Consume();
    return static_cast<REFERENCE_TIME>(queued_ * 1e7);
  }

  void SetPaused(bool paused) override {
    std::lock_guard lock(lock_);
    Consume();
    paused_ = paused;
  }

  void Flush() override {
    std::lock_guard lock(lock_);
    Consume();
    queued_ = 0;
  }

  std::string Where() const override { return kNoSoundOutput; }
  int Underruns() const override { return 0; }

 private:
  // Plays what is queued for the time since the last call. lock_ held.
  void Consume() {
    const auto now = std::chrono::steady_clock::now();
    if (!paused_) {
      const double elapsed = std::chrono::duration<double>(now - last_).count();
      queued_ = std::max(0.0, queued_ - elapsed);
    }
    last_ = now;
  }

  const int rate_;
  std::mutex lock_;
  double queued_ = 0;  // seconds written and not yet played
  bool paused_ = true;  // opened paused, as the device output is
  bool written_ = false;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

std::unique_ptr<AudioOutput> OpenSilentAudioOutput(const SoundFormat& format, std::string*) {
  return std::make_unique<SilentAudioOutput>(format);
}
