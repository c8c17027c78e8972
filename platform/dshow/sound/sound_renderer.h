#pragma once
// The audio renderer (CLSID_DSoundRender): plays PCM or float sound on the output
// OpenAudioOutput gives (the user's default output) and provides the graph's reference clock
// from what the output has played (QueryInterface for IID_IReferenceClock).
//
// Connecting opens the output; when there is none the connection is refused, so the graph
// leaves the sound unrendered. Samples are written kAhead before their time so that the
// output never runs dry; the first one after a run, a flush or an underrun is padded with
// silence or cut so that it is heard at its time on the graph clock. Pause pauses the output
// (what it holds is heard on resume); stop and flushes drop what it holds. An output that
// goes away while playing is replaced by the silent one: the clock runs on, nothing waits.
// Outside the rates the tempo filter keeps the pitch at, and while the graph runs without a
// clock (as fast as the data comes), the sound is muted.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/base/renderer.h"
#include "platform/dshow/sound/audio_output.h"
#include "platform/dshow/sound/sound_clock.h"
#include "platform/dshow/sound/sound_converter.h"
#include "platform/dshow/sound/sound_tempo.h"

// What a connected audio renderer tells about itself.
struct SoundReport {
  std::string where;
  std::optional<REFERENCE_TIME> ahead;  // CSoundRenderer::SoundAhead
  int underruns = 0;                    // CSoundRenderer::Underruns
};

class CSoundRenderer final : public CBaseRenderer {
 public:
  // Every connected audio renderer of the process, oldest first, for a program's summary.
  static std::vector<SoundReport> Reports();

  // How long before its time a sample is written to the output.
  static constexpr REFERENCE_TIME kAhead = 2'000'000;

  CSoundRenderer(IUnknown* outer, HRESULT* result);
  ~CSoundRenderer() override;

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT BreakConnect() override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

  // Where the sound goes ("no sound output" once the output went away); empty while not
  // connected. Any thread.
  std::string Where() const;
  // How far the sound is ahead of the graph clock the pictures follow, in 100 ns units;
  // nothing before any was heard.
  std::optional<REFERENCE_TIME> SoundAhead() const { return clock_->SoundAhead(); }
  // How many times an output went away while this renderer played into it.
  int OutputsLost() const { return lost_.load(std::memory_order_relaxed); }
  // How many times the output ran dry while connected, as far as the output tells, not
  // counting its running dry after the end of the stream. Any thread.
  int Underruns() const;

 protected:
  HRESULT BeginFlush() override;
  HRESULT EndOfStream() override;
  REFERENCE_TIME PresentEarlyBy() const override { return kAhead; }

 private:
  // Drops what the output holds and forgets where the sound stood. soundLock_ held.
  void FlushLocked();
  // More sound comes after an end of stream: the output running dry since that end was the
  // sound's end, not an underrun. soundLock_ held.
  void LeaveEndLocked();
  int UnderrunsLocked() const;

  CSoundClock* clock_ = nullptr;  // one reference, for the renderer's life

  // The output and where its written sound ends. Taken on the streaming thread and by state
  // changes (never under renderLock_); only the output's and the clock's locks are taken
  // under it.
  mutable std::mutex soundLock_;
  std::unique_ptr<AudioOutput> output_;
  std::unique_ptr<SoundConverter> converter_;
  std::vector<float> converted_;
  std::unique_ptr<SoundTempo> tempo_;  // while the rate is not 1
  std::vector<float> tempoOut_;
  bool aligned_ = false;              // writtenEnd_ is where the next frame is heard
  REFERENCE_TIME writtenEnd_ = 0;     // stream time at the end of what was written
  bool running_ = false;
  std::atomic<int> lost_{0};
  // Added to the output's own count: the underruns of outputs replaced since connecting, less
  // those counted after ends of the stream. soundLock_.
  int underrunOffset_ = 0;
  // After the end of the stream the output runs dry as its last sound is heard: that is not
  // counted. soundLock_.
  bool ended_ = false;
  int underrunsAtEnd_ = 0;  // the output's count when the stream ended
};
