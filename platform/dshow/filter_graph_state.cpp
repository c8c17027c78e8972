// The graph's state machine, its thread and its clock.
#include "platform/dshow/filter_graph.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "platform/dshow/graph_walk.h"

using graph_walk::OwnerOf;
using graph_walk::Pins;
using graph_walk::ReleaseAll;

namespace {

// With no clock the stream-time arithmetic sees 0, since t starts at 0 and is read only when a
// clock exists.
REFERENCE_TIME Now(IReferenceClock* clock) {
  REFERENCE_TIME t = 0;
  if (clock) clock->GetTime(&t);
  return t;
}

}  // namespace

// --- state ----------------------------------------------------------------------------------

std::vector<IBaseFilter*> CFilterGraph::DownstreamFirst() {
  // A filter comes after every filter its output pins feed.
  std::map<IBaseFilter*, std::vector<IBaseFilter*>> downstream;
  // Every filter gets an entry through operator[], even one with no connected outputs, so the
  // lookup below never meets a missing key.
  for (const Entry& e : filters_) {
    auto& list = downstream[e.filter];
    for (auto& pin : Pins(e.filter, PINDIR_OUTPUT)) {
      ComPtr<IPin> peer;
      if (FAILED(pin->ConnectedTo(peer.put()))) continue;
      // The raw owner pointer is only compared against filters_ and placed; it is never called
      // through.
      if (auto owner = OwnerOf(peer.get())) list.push_back(owner.get());
    }
  }
  std::vector<IBaseFilter*> order;
  std::set<IBaseFilter*> placed;
  // Each pass places every unplaced filter whose downstream filters are all placed. For source,
  // decoder, renderer listed in that order, pass one places the renderer, pass two the decoder and
  // pass three the source; listed in reverse order, one pass places all three.
  while (order.size() < filters_.size()) {
    bool progress = false;
    for (const Entry& e : filters_) {
      if (placed.count(e.filter)) continue;
      const auto& list = downstream[e.filter];
      const bool ready = std::all_of(list.begin(), list.end(), [&](IBaseFilter* f) {
        // A peer outside this graph never holds a filter back.
        return placed.count(f) || !Contains(f);
      });
      if (!ready) continue;
      order.push_back(e.filter);
      placed.insert(e.filter);
      progress = true;
    }
    // No progress means each remaining filter waits on another unplaced one. The rest are appended
    // in filters_ order, so the result still names every filter once and the loop ends.
    if (!progress) {  // a cycle: take the rest as they come
      for (const Entry& e : filters_)
        if (!placed.count(e.filter)) order.push_back(e.filter);
      break;
    }
  }
  return order;
}

// --- the graph's thread ---------------------------------------------------------------------
//
// Control calls only record what is asked (controlLock_) and wake the graph's thread. Each
// round of that thread takes the graph lock, reads the latest request and carries it out on
// the filters: a newer request made meanwhile cuts waits short and is carried next, so a
// stalled stream never holds up the application thread.

void CFilterGraph::PostLocked() {
  // The caller holds controlLock_. Every post bumps the count, and the worker runs rounds until
  // carried_ catches up with it.
  ++requests_;
  workPosted_.notify_all();
}

// Cue polls this so that a newer request or quit ends its wait early.
bool CFilterGraph::Current(std::uint64_t request) {
  std::lock_guard control(controlLock_);
  return requests_ == request && !quit_;
}

// Returns only when the latest request has been carried and no round is in progress.
void CFilterGraph::Settle() {
  std::unique_lock control(controlLock_);
  workDone_.wait(control, [&] { return carried_ == requests_ && !busy_; });
}

// Settling first keeps graph changes from interleaving with a round that would otherwise hold
// graphLock_ next.
std::unique_lock<std::recursive_mutex> CFilterGraph::BuildLock() {
  Settle();
  return std::unique_lock<std::recursive_mutex>(graphLock_);
}

bool CFilterGraph::StoppedNow() {
  std::lock_guard control(controlLock_);
  return state_ == State_Stopped;
}

// controlLock_ is held except while a round drives the filters.
void CFilterGraph::WorkerLoop() {
  std::unique_lock control(controlLock_);
  for (;;) {
    workPosted_.wait(control, [&] { return quit_ || carried_ != requests_; });
    // When quit_ is set, requests still pending are carried first; the loop exits only once
    // nothing is left.
    if (carried_ == requests_) break;  // released, with nothing left to do
    const std::uint64_t request = requests_;
    // The request is snapshotted under the lock, and the one-shot flags are cleared so that a
    // later round does not repeat the seek, stop or cue.
    const Work work{state_,       cueBeforeStop_, seekPending_, seekTarget_,
                    stopPending_, stopTarget_,    rate_,        segment_};
    seekPending_ = stopPending_ = cueBeforeStop_ = false;
    // This is published before the round, so sources delivering NewSegment while being
    // repositioned read this segment.
    carriedSegment_.store(segment_, std::memory_order_release);
    busy_ = true;
    // Releasing the lock lets control calls record new requests at once while filters block.
    control.unlock();
    {
      std::lock_guard lock(graphLock_);
      Carry(work, request);
      RefreshCache();
    }
    control.lock();
    busy_ = false;
    // carried_ takes the snapshot, not requests_, so requests made during the round start another
    // round.
    carried_ = request;
    workDone_.notify_all();
  }
}

void CFilterGraph::Carry(const Work& work, std::uint64_t request) {
  // appliedRate_ remembers the last rate sent, so filters see SetRate only when the rate changes.
  if (work.rate != appliedRate_) {
    auto seeking = SeekingFilters();
    for (IMediaSeeking* s : seeking) s->SetRate(work.rate);
    // This releases the references held by the list from SeekingFilters.
    ReleaseAll(seeking);
    appliedRate_ = work.rate;
  }
  if (work.changeStop) {
    auto seeking = SeekingFilters();
    for (IMediaSeeking* s : seeking) {
      LONGLONG at = work.stop;
      s->SetPositions(nullptr, AM_SEEKING_NoPositioning, &at, AM_SEEKING_AbsolutePositioning);
    }
    ReleaseAll(seeking);
  }

  if (work.state == State_Stopped) {
    // StopWhenReady from a stopped graph pauses and cues to get a frame, then stops; from a paused
    // or running graph it just stops.
    if (work.cueBeforeStop && applied_ == State_Stopped) {
      // Cued first, so that the renderers hold the frame at the position.
      if (work.seek) RepositionSources(work.seekTarget);
      if (SUCCEEDED(PauseFilters())) {
        applied_ = State_Paused;
        Cue(request);
      }
    }
    if (applied_ != State_Stopped) {
      StopFilters();
      applied_ = State_Stopped;
    }
    // The next run goes on from the position asked for (where the graph stopped).
    if (work.seek) RepositionSources(work.seekTarget);
    return;
  }

  if (applied_ == State_Stopped) {
    if (work.seek) RepositionSources(work.seekTarget);
    ResetCompletion(work.segment);
    const HRESULT hr = PauseFilters();
    // On failure everything is stopped. state_ reverts only if no newer request arrived, and the
    // abort is signalled.
    if (FAILED(hr)) {
      StopFilters();
      {
        std::lock_guard control(controlLock_);
        if (requests_ == request) state_ = State_Stopped;
        clockRunning_ = false;
      }
      Notify(EC_ERRORABORT, hr, 0);
      return;
    }
    applied_ = State_Paused;
    Cue(request);
  } else if (work.seek) {
    // A running graph is paused before the sources flush and reposition.
    if (applied_ == State_Running) {
      PauseFilters();
      applied_ = State_Paused;
    }
    // Each source flushes downstream, repositions and restarts its streams.
    RepositionSources(work.seekTarget);
    ResetCompletion(work.segment);
    Cue(request);
  }

  bool run = false, pause = false;
  REFERENCE_TIME start = 0;
  {
    std::lock_guard control(controlLock_);
    // Filters are left as this round put them; the next round starts from applied_.
    if (requests_ != request) return;  // the newer request decides what comes next
    if (work.state == State_Running) {
      // runStart_ is chosen so stream time resumes where it froze. For example, paused at 5 s
      // (50,000,000 units) with the clock at 100 s gives a start of 95 s.
      if (!(applied_ == State_Running && clockRunning_)) {
        runStart_ = Now(clock_) - pausedStreamTime_;
        clockRunning_ = true;
        start = runStart_;
        run = true;
      }
    } else if (applied_ == State_Running) {
      pause = true;
    }
  }
  if (run) {
    // This case is reached when Pause then Run were both asked before this round: applied_ is
    // still Running but the clock was stopped.
    if (applied_ == State_Running) PauseFilters();  // the clock stood still: run from the new start
    RunFilters(start);
    applied_ = State_Running;
  } else if (pause) {
    PauseFilters();
    applied_ = State_Paused;
  }
}

// Waits for filters still in an intermediate state, downstream first, until kPauseWaitMs has
// passed. Carry ignores the result.
HRESULT CFilterGraph::Cue(std::uint64_t request) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPauseWaitMs);
  const std::vector<IBaseFilter*> order = DownstreamFirst();
  for (IBaseFilter* f : order) {
    FILTER_STATE s;
    if (f->GetState(0, &s) == VFW_S_CANT_CUE) return VFW_S_CANT_CUE;  // a live source sends no pre-roll
  }
  for (;;) {
    IBaseFilter* waiting = nullptr;
    for (IBaseFilter* f : order) {
      FILTER_STATE s;
      if (f->GetState(0, &s) == VFW_S_STATE_INTERMEDIATE) {
        waiting = f;
        break;
      }
    }
    if (!waiting) return S_OK;
    // S_FALSE covers both a newer request and the deadline; cueing is then simply abandoned.
    if (!Current(request) || std::chrono::steady_clock::now() > deadline) return S_FALSE;
    FILTER_STATE s;
    waiting->GetState(10, &s);  // short slices, so that a newer request is seen soon
  }
}

// --- filter states ----------------------------------------------------------------------------

HRESULT CFilterGraph::PauseFilters() {
  // Downstream filters change state before upstream ones, so renderers are ready before sources
  // push. Every filter is called even after a failure, and only the first failure is returned.
  HRESULT result = S_OK;
  for (IBaseFilter* f : DownstreamFirst()) {
    const HRESULT hr = f->Pause();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT CFilterGraph::RunFilters(REFERENCE_TIME start) {
  HRESULT result = S_OK;
  for (IBaseFilter* f : DownstreamFirst()) {
    const HRESULT hr = f->Run(start);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT CFilterGraph::StopFilters() {
  HRESULT result = S_OK;
  for (IBaseFilter* f : DownstreamFirst()) {
    const HRESULT hr = f->Stop();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

// The timeout is one budget shared across filters in downstream-first order; a filter still
// intermediate after it makes the result S_FALSE.
HRESULT CFilterGraph::WaitForPause(LONG msTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout);
  const std::vector<IBaseFilter*> order = DownstreamFirst();
  for (IBaseFilter* f : order) {
    FILTER_STATE s;
    if (f->GetState(0, &s) == VFW_S_CANT_CUE)
      return VFW_S_CANT_CUE;  // a live source sends no pre-roll
  }
  HRESULT result = S_OK;
  for (IBaseFilter* f : order) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    FILTER_STATE s;
    // Once the deadline has passed, the remaining filters are polled with a zero wait.
    const HRESULT hr = f->GetState(static_cast<DWORD>(std::max<long long>(0, left.count())), &s);
    if (hr == VFW_S_STATE_INTERMEDIATE) result = S_FALSE;
  }
  return result;
}

// --- control calls: recorded at once, carried out by the graph's thread ----------------------

HRESULT CFilterGraph::Run() {
  std::lock_guard control(controlLock_);
  // A repeated Run reports S_OK only once carried and idle; otherwise the transition is still
  // pending.
  if (state_ == State_Running) return carried_ == requests_ && !busy_ ? S_OK : S_FALSE;
  stopCued_ = false;
  state_ = State_Running;
  PostLocked();
  return S_FALSE;
}

HRESULT CFilterGraph::Pause() {
  std::lock_guard control(controlLock_);
  if (state_ == State_Paused) return carried_ == requests_ && !busy_ ? S_OK : S_FALSE;
  // Stream time is frozen at its current value, which the next Run uses to pick runStart_.
  if (clockRunning_) {
    pausedStreamTime_ = StreamTimeLocked();
    clockRunning_ = false;
  }
  stopCued_ = false;
  state_ = State_Paused;
  PostLocked();
  return S_FALSE;
}

// The caller holds controlLock_. A post happens even when already stopped, so a cue request still
// reaches the worker.
void CFilterGraph::StopLocked(bool cue) {
  if (state_ != State_Stopped) {
    // The next run goes on from where this one stopped.
    positionBase_ = CurrentPositionLocked();
    pausedStreamTime_ = 0;
    clockRunning_ = false;
    seekPending_ = true;
    seekTarget_ = positionBase_;
    NewSegmentLocked();
    state_ = State_Stopped;
  }
  cueBeforeStop_ = cue;
  PostLocked();
}

HRESULT CFilterGraph::Stop() {
  std::lock_guard control(controlLock_);
  // An already stopped graph returns without posting, so no cue happens.
  if (state_ == State_Stopped) return S_OK;
  StopLocked(false);
  return S_OK;
}

HRESULT CFilterGraph::StopWhenReady() {
  std::lock_guard control(controlLock_);
  // Stopped and cued already, with no seek since: nothing to do, so calling this every frame
  // at the end of the media costs nothing.
  if (state_ == State_Stopped && stopCued_) return S_OK;
  // stopCued_ stays set until Run or Pause clears it.
  StopLocked(true);
  stopCued_ = true;
  return S_OK;
}

HRESULT CFilterGraph::GetState(LONG msTimeout, OAFilterState* state) {
  if (!state) return E_POINTER;
  const auto begin = std::chrono::steady_clock::now();
  // A negative timeout, such as INFINITE passed as -1, becomes kPauseWaitMs * 1000 ms.
  const LONG timeout = msTimeout < 0 ? kPauseWaitMs * 1000 : msTimeout;
  std::unique_lock control(controlLock_);
  *state = state_;
  auto idle = [&] { return carried_ == requests_ && !busy_; };
  workDone_.wait_for(control, std::chrono::milliseconds(timeout), idle);
  // *state then holds the requested state, not the carried one.
  if (!idle()) return VFW_S_STATE_INTERMEDIATE;
  *state = state_;
  if (state_ != State_Paused) return S_OK;
  // The worker takes controlLock_ while holding graphLock_, so controlLock_ must be released
  // before graphLock_ is taken here.
  control.unlock();
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begin);
  std::lock_guard lock(graphLock_);
  // Only the time left from the overall timeout is spent waiting on the filters.
  const HRESULT hr = WaitForPause(static_cast<LONG>(std::max<long long>(0, timeout - spent.count())));
  if (hr == VFW_S_CANT_CUE) return VFW_S_CANT_CUE;
  return hr == S_FALSE ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

HRESULT CFilterGraph::GetState(DWORD msTimeout, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  OAFilterState s = 0;
  // INFINITE as DWORD converts to -1, reaching the negative-timeout path.
  const HRESULT hr = GetState(static_cast<LONG>(msTimeout), &s);
  *state = static_cast<FILTER_STATE>(s);
  return hr;
}

HRESULT CFilterGraph::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_FilterGraph;
  return S_OK;
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* clock) {
  auto lock = BuildLock();
  // StoppedNow reads the requested state; BuildLock has settled so it is also carried.
  if (!StoppedNow()) return VFW_E_NOT_STOPPED;
  // An explicit clock, even null, turns off default picking until SetDefaultSyncSource.
  defaultClock_ = false;
  UseClockLocked(clock);
  return S_OK;
}

void CFilterGraph::UseClockLocked(IReferenceClock* clock) {
  if (clock == clock_) return;
  // The new clock is referenced before the old one is released; every filter, including on a null
  // clock, is told.
  if (clock) clock->AddRef();
  if (clock_) clock_->Release();
  clock_ = clock;
  for (const Entry& e : filters_) e.filter->SetSyncSource(clock_);
}

void CFilterGraph::PickDefaultClockLocked() {
  if (!defaultClock_) return;
  // The first filter, in filters_ order, that exposes IReferenceClock wins; the system clock is
  // used otherwise.
  for (const Entry& e : filters_) {
    IReferenceClock* provided = nullptr;
    if (FAILED(e.filter->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&provided))))
      continue;
    UseClockLocked(provided);
    // This balances QueryInterface's reference; UseClockLocked holds its own.
    provided->Release();
    return;
  }
  UseClockLocked(systemClock_);
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  std::lock_guard lock(graphLock_);
  *clock = clock_;
  if (clock_) clock_->AddRef();
  // With no clock, *clock is null and S_FALSE is returned.
  return clock_ ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
  auto lock = BuildLock();
  if (!StoppedNow()) return VFW_E_NOT_STOPPED;
  defaultClock_ = true;
  PickDefaultClockLocked();
  return S_OK;
}

// --- stream time ----------------------------------------------------------------------------

REFERENCE_TIME CFilterGraph::StreamTimeLocked() {
  // The caller holds controlLock_. Stopped reads 0, and paused or clockless reads the frozen time.
  // Running reads clock minus runStart_, clamped at 0.
  if (state_ == State_Stopped) return 0;
  if (!clockRunning_ || !clock_) return pausedStreamTime_;
  return std::max<REFERENCE_TIME>(0, Now(clock_) - runStart_);
}
