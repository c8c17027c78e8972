/*
 * Keeps a reference clock that follows the heard sound without stepping. SteadyNow reads the
 * monotonic clock in 100 ns units, and SlewToward limits how far an offset may move for the time
 * that passed. Observe records the wanted offset and how long it holds. GetTime, under the same
 * mutex, slews offset_ only over the machine time that observation still covers, and returns
 * steady time plus offset, never below its last result. Forget ends that coverage.
 */
#include "platform/dshow/sound/sound_clock.h"

#include <algorithm>
#include <chrono>

REFERENCE_TIME SteadyNow() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  // Integer division truncates: 1,234,567 ns gives 12,345.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

REFERENCE_TIME SlewToward(REFERENCE_TIME offset, REFERENCE_TIME wanted, REFERENCE_TIME elapsed) {
  // Example: an elapsed of 1,000,000 allows 50,000, so a wanted offset 200,000 away moves only
  // 50,000; a negative elapsed allows 0.
  const REFERENCE_TIME most = std::max<REFERENCE_TIME>(0, elapsed) / kSlewDivisor;
  return offset + std::clamp(wanted - offset, -most, most);
}

HRESULT CSoundClock::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IReferenceClock)
    return GetInterface(static_cast<IReferenceClock*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CSoundClock::GetTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  std::lock_guard lock(lock_);
  const REFERENCE_TIME steady = SteadyNow();
  // A zero lastSteady_ marks the first read, so covered starts at 0 rather than the whole time
  // since the clock's epoch.
  if (lastSteady_ == 0) lastSteady_ = steady;
  // Only the part of the time passed that the observation covers is slewed with.
  const REFERENCE_TIME covered = std::min(steady, validUntil_) - lastSteady_;
  if (covered > 0) offset_ = SlewToward(offset_, wantedOffset_, covered);
  lastSteady_ = steady;
  last_ = std::max(last_, steady + offset_);
  *time = last_;
  return S_OK;
}

void CSoundClock::Observe(REFERENCE_TIME steady, REFERENCE_TIME clock, REFERENCE_TIME validFor) {
  std::lock_guard lock(lock_);
  wantedOffset_ = clock - steady;
  observed_ = true;
  // A negative validFor counts as zero.
  validUntil_ = steady + std::max<REFERENCE_TIME>(0, validFor);
}

void CSoundClock::Forget() {
  std::lock_guard lock(lock_);
  validUntil_ = 0;
}

std::optional<REFERENCE_TIME> CSoundClock::SoundAhead() {
  std::lock_guard lock(lock_);
  if (!observed_) return std::nullopt;
  return wantedOffset_ - offset_;
}
