#pragma once
// Converts the PCM or float sound an audio renderer receives into the output's interleaved
// float stereo at the same rate, with libswresample (5.1 is mixed down, mono is spread).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct WAVEFORMATEX;
struct SwrContext;

inline constexpr int kOutputChannels = 2;

class SoundConverter {
 public:
  // Null when the format is not one the renderer takes.
  static std::unique_ptr<SoundConverter> Create(const WAVEFORMATEX& wave);
  ~SoundConverter();
  SoundConverter(const SoundConverter&) = delete;
  SoundConverter& operator=(const SoundConverter&) = delete;

  // Replaces out with the converted frames of `bytes` bytes of whole input frames (a partial
  // last frame is ignored). False when the library fails.
  bool Convert(const std::uint8_t* data, std::size_t bytes, std::vector<float>& out);
  int SampleRate() const { return rate_; }

 private:
  SoundConverter() = default;
  SwrContext* swr_ = nullptr;
  int rate_ = 0;
  std::size_t frameBytes_ = 0;
};

// True when a renderer can take the format (PCM of 8, 16 or 32 bits, float of 32 or 64,
// one to eight channels).
bool IsPlayableWave(const WAVEFORMATEX& wave, bool isFloat);
