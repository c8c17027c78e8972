#pragma once
// Where the audio renderer's sound goes: the user's default output, or nowhere. Frames are
// interleaved 32-bit float at the rate and channel count the output was opened with.
//
// Every call returns at once (nothing waits for a device) and may come from any thread; an
// output serialises its own calls.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dshow/dshow_types.h"

struct SoundFormat {
  int sampleRate = 0;
  int channels = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Queues frames behind what was written before. False once the output has gone away
  // (the frames are lost); it never comes back, a new output must be opened.
  virtual bool Write(const float* frames, std::size_t count) = 0;
  // How long until the last frame written is heard, in 100 ns units; nothing while that is
  // unknown (nothing written yet, no timing from the device) or the output is gone.
  virtual std::optional<REFERENCE_TIME> Latency() = 0;
  // Paused, the output goes silent within one device period and keeps what it holds.
  virtual void SetPaused(bool paused) = 0;
  // Drops everything written and not yet heard.
  virtual void Flush() = 0;
  // Where the sound goes, for people: the device's description, or "no sound output".
  virtual std::string Where() const = 0;
  // How many times the device ran dry while playing, as far as it tells.
  virtual int Underruns() const = 0;
};

// Opens an output for the format, or returns null with the reason in *why.
using AudioOutputOpener =
    std::function<std::unique_ptr<AudioOutput>(const SoundFormat& format, std::string* why)>;

// The user's default output through the sound server; null when there is no server or it
// refuses the stream. Connecting to a server that is not there fails at once.
std::unique_ptr<AudioOutput> OpenDefaultAudioOutput(const SoundFormat& format, std::string* why);

// An output that plays into nothing in real time: it consumes what is written at the format's
// rate, so its latency is the time the written frames last. Never fails.
std::unique_ptr<AudioOutput> OpenSilentAudioOutput(const SoundFormat& format, std::string* why);

// The opener every audio renderer uses from now on (OpenDefaultAudioOutput when never set;
// an empty function restores it). A program without sound, or a test, passes
// OpenSilentAudioOutput. Thread-safe.
void SetAudioOutputOpener(AudioOutputOpener opener);
std::unique_ptr<AudioOutput> OpenAudioOutput(const SoundFormat& format, std::string* why);

inline constexpr char kNoSoundOutput[] = "no sound output";
