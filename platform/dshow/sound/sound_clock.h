#pragma once
// The graph's reference clock while the graph has an audio renderer: the machine's monotonic
// clock plus an offset that follows where the sound is heard. The audio renderer observes,
// whenever it writes, which clock time the sound heard now belongs to; reads move the
// offset toward it by at most kSlew of the time that passed. So the clock never runs
// backwards, never steps, and runs on at the machine's rate while nothing is heard (paused,
// an underrun, a stalled or lost device).

#include <mutex>
#include <optional>

#include "platform/dshow/base/com_object.h"

// The machine's monotonic clock in 100 ns units (what the system clock reports).
REFERENCE_TIME SteadyNow();

// How far an offset may move per unit of time passed: the clock runs between 0.95 and 1.05
// times the machine's rate while it catches up with the sound.
inline constexpr int kSlewDivisor = 20;

// The offset moved from `offset` toward `wanted` after `elapsed`: by at most elapsed /
// kSlewDivisor, exactly to `wanted` when that is closer. A negative elapsed moves nothing.
REFERENCE_TIME SlewToward(REFERENCE_TIME offset, REFERENCE_TIME wanted, REFERENCE_TIME elapsed);

class CSoundClock final : public CUnknown, public IReferenceClock {
 public:
  CSoundClock() : CUnknown("sound clock", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT GetTime(REFERENCE_TIME* time) override;

  // The sound heard at machine time `steady` belongs to clock time `clock`; this holds for
  // `validFor` (the sound queued behind it), unless observed again or forgotten. Any thread.
  void Observe(REFERENCE_TIME steady, REFERENCE_TIME clock, REFERENCE_TIME validFor);
  // Nothing is heard from now on (paused, flushed, stopped, muted). Any thread.
  void Forget();
  // How far the sound was ahead of the clock at the last read, in 100 ns units: what the
  // pictures scheduled on it lag the sound by. Nothing before the first observation.
  std::optional<REFERENCE_TIME> SoundAhead();

 private:
  std::mutex lock_;  // a leaf: nothing is called under it
  REFERENCE_TIME offset_ = 0;          // clock time minus machine time
  REFERENCE_TIME wantedOffset_ = 0;    // what the sound says it should be
  REFERENCE_TIME validUntil_ = 0;      // machine time the observation lasts to
  REFERENCE_TIME lastSteady_ = 0;      // machine time of the last read
  REFERENCE_TIME last_ = 0;            // the last time read
  bool observed_ = false;
};
