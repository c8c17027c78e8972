#pragma once
// Changes the tempo of float stereo sound and keeps its pitch, with FFmpeg's tempo filter.
// The filter holds back up to a window of sound before the first output; what comes out
// follows on from the first input without a gap.

#include <cstddef>
#include <memory>
#include <vector>

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

class SoundTempo {
 public:
  // The tempos the filter keeps the pitch at; outside them the sound is muted.
  static constexpr double kSlowest = 0.5;
  static constexpr double kFastest = 2.0;

  // Null when tempo is outside [kSlowest, kFastest] or the filter cannot be made.
  static std::unique_ptr<SoundTempo> Create(int sampleRate, double tempo);
  ~SoundTempo();
  SoundTempo(const SoundTempo&) = delete;
  SoundTempo& operator=(const SoundTempo&) = delete;

  double Tempo() const { return tempo_; }
  // Replaces out with what the filter gives for `count` more frames (possibly none yet).
  bool Process(const float* frames, std::size_t count, std::vector<float>& out);

 private:
  SoundTempo() = default;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;  // owned by graph_
  AVFilterContext* sink_ = nullptr;    // owned by graph_
  AVFrame* frame_ = nullptr;
  double tempo_ = 1.0;
  int rate_ = 0;
  long long next_ = 0;  // the next input's first frame, as a time stamp
};
