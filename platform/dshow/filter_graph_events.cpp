// The event queue and completion counting.
#include "platform/dshow/filter_graph.h"

#include <algorithm>
#include <chrono>

#include "platform/dshow/graph_walk.h"

using graph_walk::IsRenderer;

// --- completion counting ------------------------------------------------------------------

std::uint64_t CFilterGraph::AskedSegment() {
  std::lock_guard control(controlLock_);
  return segment_;
}

// Unlike AskedSegment, this read takes no lock.
std::uint64_t CFilterGraph::CarriedSegment() { return carriedSegment_.load(std::memory_order_acquire); }

void CFilterGraph::NewSegmentLocked() {
  ++segment_;
  stopCued_ = false;
  // The event lock is taken inside controlLock_, the same order ResetCompletion keeps.
  std::lock_guard lock(eventLock_);
  // Until ResetCompletion starts a new count, Notify drops every EC_COMPLETE that renderers of the
  // old segment still send.
  countingCompletion_ = false;
  // An already queued EC_COMPLETE of the old segment is removed too, so WaitForCompletion cannot
  // end on it.
  events_.erase(std::remove_if(events_.begin(), events_.end(),
                               [](const Event& e) { return e.code == EC_COMPLETE; }),
                events_.end());
}

void CFilterGraph::ResetCompletion(std::uint64_t segment) {
  // Renderers are counted under the graph lock before controlLock_ is taken, keeping the
  // graph-then-control order.
  std::size_t renderers = 0;
  for (const Entry& e : filters_)
    if (IsRenderer(e.filter)) ++renderers;
  std::lock_guard control(controlLock_);
  if (segment != segment_) return;  // a newer segment was asked for; its round counts
  std::lock_guard lock(eventLock_);
  completed_.clear();
  renderersExpected_ = renderers;
  countingCompletion_ = true;
}

// --- events ---------------------------------------------------------------------------------

HRESULT CFilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  std::lock_guard lock(eventLock_);
  if (code == EC_COMPLETE) {
    if (!countingCompletion_) return S_OK;
    // Completions are keyed by param2, so a renderer that sends twice counts once; with two
    // renderers expected, the graph posts its own EC_COMPLETE on the second distinct one.
    completed_.insert(param2);
    if (completed_.size() < renderersExpected_) return S_OK;
    countingCompletion_ = false;  // one EC_COMPLETE per run or seek
    events_.push_back(Event{EC_COMPLETE, S_OK, 0});
  } else {
    events_.push_back(Event{code, param1, param2});
  }
  eventPosted_.notify_all();
  return S_OK;
}

HRESULT CFilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) {
  if (!code || !param1 || !param2) return E_POINTER;
  std::unique_lock lock(eventLock_);
  auto any = [&] { return !events_.empty(); };
  // A negative timeout waits without bound, zero only polls, and a positive one waits at most that
  // many milliseconds.
  if (msTimeout < 0)
    eventPosted_.wait(lock, any);
  else if (msTimeout > 0)
    eventPosted_.wait_for(lock, std::chrono::milliseconds(msTimeout), any);
  if (events_.empty()) {
    *code = 0;
    *param1 = *param2 = 0;
    return E_ABORT;
  }
  const Event e = events_.front();
  events_.pop_front();
  *code = e.code;
  *param1 = e.param1;
  *param2 = e.param2;
  return S_OK;
}

HRESULT CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* code) {
  if (!code) return E_POINTER;
  std::unique_lock lock(eventLock_);
  auto ending = [&] {
    return std::any_of(events_.begin(), events_.end(), [](const Event& e) {
      return e.code == EC_COMPLETE || e.code == EC_ERRORABORT || e.code == EC_USERABORT;
    });
  };
  if (msTimeout < 0)
    eventPosted_.wait(lock, ending);
  else
    eventPosted_.wait_for(lock, std::chrono::milliseconds(msTimeout), ending);
  *code = 0;
  // Only the first ending event is taken out; other events before and after it stay queued for
  // GetEvent.
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (it->code == EC_COMPLETE || it->code == EC_ERRORABORT || it->code == EC_USERABORT) {
      *code = it->code;
      events_.erase(it);
      return S_OK;
    }
  }
  return E_ABORT;
}

HRESULT CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) { return S_OK; }
