// Seeking, positions and rates.
#include "platform/dshow/filter_graph.h"

#include <algorithm>
#include <cstdint>

#include "platform/dshow/graph_walk.h"

using graph_walk::ReleaseAll;

namespace {

// Overflow is only possible when a and b share a sign, so the result saturates toward the sign of
// b: INT64_MAX - 1 plus 5 gives INT64_MAX.
LONGLONG SaturatingAdd(LONGLONG a, LONGLONG b) {
  LONGLONG sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

// Seconds to 100 ns units, saturated (and NaN as 0) rather than undefined when out of range.
LONGLONG ToUnits(REFTIME seconds) {
  const double units = seconds * 1e7;
  // NaN is the only value not equal to itself.
  if (!(units == units)) return 0;
  // The bound sits just under INT64_MAX (about 9.223e18), so the cast below stays defined; 1.5
  // seconds gives 15,000,000 units.
  if (units >= 9.2e18) return INT64_MAX;
  if (units <= -9.2e18) return INT64_MIN;
  return static_cast<LONGLONG>(units);
}

}  // namespace

// --- the seekable filters -------------------------------------------------------------------

std::vector<IMediaSeeking*> CFilterGraph::SeekingFilters() {
  std::vector<IMediaSeeking*> out;
  for (const Entry& e : filters_) {
    IMediaSeeking* seeking = nullptr;
    // Each match carries a QueryInterface reference, which the caller drops with ReleaseAll.
    if (SUCCEEDED(e.filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))))
      out.push_back(seeking);
  }
  return out;
}

void CFilterGraph::RepositionSources(REFERENCE_TIME position) {
  auto seeking = SeekingFilters();
  for (IMediaSeeking* s : seeking) {
    LONGLONG at = position;
    // Only the start moves, by absolute position; each filter's stop is left as it is.
    s->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  ReleaseAll(seeking);
}

void CFilterGraph::RefreshCache() {
  // controlLock_ is not held while the filters are called.
  LONGLONG duration = 0, stop = 0;
  const HRESULT durationResult = LargestOfSeekingFilters(&IMediaSeeking::GetDuration, &duration);
  const HRESULT stopResult = LargestOfSeekingFilters(&IMediaSeeking::GetStopPosition, &stop);
  auto seeking = SeekingFilters();
  // seekable_ is set only here, so SetPositions and SetRate see the count as of the last refresh.
  const std::size_t seekable = seeking.size();
  ReleaseAll(seeking);
  std::lock_guard control(controlLock_);
  cachedDuration_ = duration;
  cachedDurationResult_ = durationResult;
  cachedStop_ = stop;
  cachedStopResult_ = stopResult;
  seekable_ = seekable;
}

void CFilterGraph::RefreshIfIdle() {
  // Only while the graph's thread has nothing to do (it holds the graph lock while it works);
  // otherwise what it read last is the answer.
  std::unique_lock lock(graphLock_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  {
    // A request not yet carried out (a new stop position) must not be read back as it was.
    std::lock_guard control(controlLock_);
    if (carried_ != requests_) return;
  }
  RefreshCache();
}

// --- positions ------------------------------------------------------------------------------

REFERENCE_TIME CFilterGraph::CurrentPositionLocked() {
  // Saturating: a long run at a high rate must not overflow the 64-bit position.
  constexpr double kLimit = 9.2e18;
  // Position is positionBase_ plus stream time scaled by the rate: base 10 s and 2 s of stream
  // time at rate 2.0 give 14 s, capped at a known stop position.
  const double moved = static_cast<double>(StreamTimeLocked()) * rate_;
  double position = static_cast<double>(positionBase_) + std::min(moved, kLimit);
  if (SUCCEEDED(cachedStopResult_) && position > static_cast<double>(cachedStop_))
    return cachedStop_;
  return static_cast<REFERENCE_TIME>(std::min(position, kLimit));
}

HRESULT CFilterGraph::GetCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  std::lock_guard lock(graphLock_);
  auto seeking = SeekingFilters();
  // The result is the intersection over all seeking filters; with none it is 0, and
  // CanGetCurrentPos is added in every case.
  DWORD caps = seeking.empty() ? 0 : ~DWORD(0);
  for (IMediaSeeking* s : seeking) {
    DWORD c = 0;
    // A filter whose call fails leaves c at 0 and so clears every bit.
    s->GetCapabilities(&c);
    caps &= c;
  }
  ReleaseAll(seeking);
  *capabilities = caps | AM_SEEKING_CanGetCurrentPos;
  return S_OK;
}

HRESULT CFilterGraph::CheckCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  DWORD ours = 0;
  GetCapabilities(&ours);
  const DWORD asked = *capabilities;
  *capabilities &= ours;
  // Asking for absolute and forward seeking when only absolute is supported leaves absolute and
  // gives S_FALSE; no shared bit gives E_FAIL, and asking for nothing gives S_OK.
  return *capabilities == asked ? S_OK : (*capabilities ? S_FALSE : E_FAIL);
}

HRESULT CFilterGraph::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CFilterGraph::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

HRESULT CFilterGraph::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

HRESULT CFilterGraph::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : VFW_E_NO_TIME_FORMAT;
}

HRESULT CFilterGraph::LargestOfSeekingFilters(HRESULT (IMediaSeeking::*read)(LONGLONG*), LONGLONG* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(graphLock_);
  auto seeking = SeekingFilters();
  HRESULT result = E_NOTIMPL;
  *value = 0;
  for (IMediaSeeking* s : seeking) {
    LONGLONG v = 0;
    if (SUCCEEDED((s->*read)(&v))) {
      *value = std::max(*value, v);
      result = S_OK;
    }
  }
  ReleaseAll(seeking);
  return result;
}

HRESULT CFilterGraph::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  // Filters are read only when the graph's thread is idle; during a round the cached value is the
  // answer.
  RefreshIfIdle();
  std::lock_guard control(controlLock_);
  *duration = cachedDuration_;
  return cachedDurationResult_;
}

HRESULT CFilterGraph::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  RefreshIfIdle();
  std::lock_guard control(controlLock_);
  *stop = cachedStop_;
  return cachedStopResult_;
}

HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  RefreshIfIdle();
  std::lock_guard control(controlLock_);
  *current = CurrentPositionLocked();
  return S_OK;
}

HRESULT CFilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                        const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  // A null format is taken as media time, so conversion is the identity.
  if ((targetFormat && !(*targetFormat == TIME_FORMAT_MEDIA_TIME)) ||
      (sourceFormat && !(*sourceFormat == TIME_FORMAT_MEDIA_TIME)))
    return E_INVALIDARG;
  *target = source;
  return S_OK;
}

HRESULT CFilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                   DWORD stopFlags) {
  const DWORD startMode = currentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
  // A pointer is needed only for a side that actually moves.
  if ((startMode != AM_SEEKING_NoPositioning && !current) ||
      (stopMode != AM_SEEKING_NoPositioning && !stop))
    return E_POINTER;
  RefreshIfIdle();
  std::lock_guard control(controlLock_);
  if (seekable_ == 0) return E_NOTIMPL;
  // Positions are kept inside the media, as the sources keep them.
  auto inside = [&](LONGLONG at) {
    at = std::max<LONGLONG>(0, at);
    if (SUCCEEDED(cachedDurationResult_) && cachedDuration_ > 0) at = std::min(at, cachedDuration_);
    return at;
  };
  if (stopMode != AM_SEEKING_NoPositioning) {
    LONGLONG at = *stop;
    if (stopMode == AM_SEEKING_RelativePositioning) at = SaturatingAdd(cachedStop_, at);
    stopTarget_ = inside(at);
    stopPending_ = true;
    // The cache takes the asked stop at once, so GetStopPosition answers it before the graph's
    // thread applies it.
    cachedStop_ = stopTarget_;
    cachedStopResult_ = S_OK;
  }
  if (startMode != AM_SEEKING_NoPositioning) {
    LONGLONG at = *current;
    // A relative start is counted from the current position, read before positionBase_ is
    // replaced.
    if (startMode == AM_SEEKING_RelativePositioning) at = SaturatingAdd(CurrentPositionLocked(), at);
    positionBase_ = inside(at);
    // Stream time restarts at 0 with the clock stopped, so the current position reads the target
    // until stream time moves again.
    pausedStreamTime_ = 0;
    clockRunning_ = false;
    seekPending_ = true;
    seekTarget_ = positionBase_;
    // The old segment's completions no longer count toward EC_COMPLETE.
    NewSegmentLocked();
    if (currentFlags & AM_SEEKING_ReturnTime) *current = positionBase_;
  }
  if (stop && (stopFlags & AM_SEEKING_ReturnTime)) *stop = cachedStop_;
  // The graph's thread is woken only when one side actually moved.
  if (startMode != AM_SEEKING_NoPositioning || stopMode != AM_SEEKING_NoPositioning) PostLocked();
  return S_OK;
}

HRESULT CFilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
  RefreshIfIdle();
  std::lock_guard control(controlLock_);
  if (current) *current = CurrentPositionLocked();
  if (stop) {
    *stop = cachedStop_;
    // The stop's result is returned only when the stop was asked for; the current position always
    // succeeds.
    return cachedStopResult_;
  }
  return S_OK;
}

HRESULT CFilterGraph::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest) *earliest = 0;
  if (latest) return GetDuration(latest);
  return S_OK;
}

HRESULT CFilterGraph::SetRate(double rate) {
  // The negated test also refuses NaN, which fails every comparison.
  if (!(rate > 0.0 && rate <= kMaxRate)) return E_INVALIDARG;
  RefreshIfIdle();
  std::lock_guard control(controlLock_);
  // An unchanged rate returns before the seekable check, so it succeeds even without seeking
  // filters.
  if (rate == rate_) return S_OK;
  if (seekable_ == 0) return E_NOTIMPL;
  // Samples are restamped from the current position at the new rate: a seek there.
  const REFERENCE_TIME position = CurrentPositionLocked();
  rate_ = rate;
  positionBase_ = position;
  pausedStreamTime_ = 0;
  clockRunning_ = false;
  seekPending_ = true;
  seekTarget_ = position;
  NewSegmentLocked();
  PostLocked();
  return S_OK;
}

HRESULT CFilterGraph::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  std::lock_guard control(controlLock_);
  *rate = rate_;
  return S_OK;
}

HRESULT CFilterGraph::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

HRESULT CFilterGraph::get_Duration(REFTIME* length) {
  if (!length) return E_POINTER;
  LONGLONG d = 0;
  const HRESULT hr = GetDuration(&d);
  *length = d / 1e7;
  return hr;
}

HRESULT CFilterGraph::put_CurrentPosition(REFTIME time) {
  // ToUnits saturates out-of-range seconds and turns NaN into 0 before the seek is recorded.
  LONGLONG at = ToUnits(time);
  return SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT CFilterGraph::get_CurrentPosition(REFTIME* time) {
  if (!time) return E_POINTER;
  LONGLONG at = 0;
  const HRESULT hr = GetCurrentPosition(&at);
  *time = at / 1e7;
  return hr;
}

HRESULT CFilterGraph::get_StopTime(REFTIME* time) {
  if (!time) return E_POINTER;
  LONGLONG at = 0;
  const HRESULT hr = GetStopPosition(&at);
  *time = at / 1e7;
  return hr;
}

HRESULT CFilterGraph::put_StopTime(REFTIME time) {
  LONGLONG at = ToUnits(time);
  return SetPositions(nullptr, AM_SEEKING_NoPositioning, &at, AM_SEEKING_AbsolutePositioning);
}
