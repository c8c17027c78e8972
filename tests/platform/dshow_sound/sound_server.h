#pragma once
// A sound server of the tests' own: PulseAudio with one null sink, in a private runtime
// folder, reachable by this process only (PULSE_SERVER points the client library at it).
// A recorder takes what reaches the sink from its monitor. The server is stopped with the
// object, or earlier with Stop().

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SoundServer {
 public:
  static constexpr int kRecordRate = 48000;

  SoundServer();
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Starts the server and the recorder; false with the reason in Failure() when no server
  // could be started (no pulseaudio program, or it does not come up within 20 s).
  bool Start();
  const std::string& Failure() const { return failure_; }
  // Stops the server at once (the recorder ends with it).
  void Stop();
  // The value PULSE_SERVER takes while the server runs.
  std::string Address() const;

  // How many mono frames (the channels' mean) were recorded so far.
  std::size_t Recorded();
  // Waits until `count` frames were recorded in all; false after a generous deadline or when
  // the recorder ended first.
  bool WaitForRecorded(std::size_t count);
  // The frames recorded from index `from` on.
  std::vector<float> Since(std::size_t from);
  // When recorded frame `index` reached the sink, on the steady clock: the earliest arrival of
  // a chunk less the frames before its end (the least delayed read bounds the rest). Only
  // meaningful once a few chunks arrived; the clock's epoch before any.
  std::chrono::steady_clock::time_point HeardAt(std::size_t index);

 private:
  void Record();

  std::filesystem::path folder_;
  pid_t server_ = -1;
  std::string failure_;
  std::thread recorder_;
  std::atomic<bool> quit_{false};
  std::mutex lock_;
  std::condition_variable grown_;
  std::vector<float> recorded_;
  bool recording_ = false;
  std::chrono::steady_clock::duration firstFrameAt_ = std::chrono::steady_clock::duration::max();
};

// Sound analysis of recorded frames.
double Rms(const std::vector<float>& frames, std::size_t from, std::size_t count);
// The frequency of a sine from its zero crossings, in Hz; 0 for silence.
double ToneFrequency(const std::vector<float>& frames, std::size_t from, std::size_t count);
// The amplitude of the frequency's sine in the frames (Goertzel), whatever else sounds.
double ToneLevel(const std::vector<float>& frames, std::size_t from, std::size_t count,
                 double frequency);
// The first index from `from` on where a window of `window` frames is louder than `rms`
// (or quieter, when louder is false); npos when none.
std::size_t FindLevel(const std::vector<float>& frames, std::size_t from, std::size_t window,
                      double rms, bool louder);
