/*
 * Registers COM factories for the filter graph and system clock, and builds and tears down the
 * graph. The constructor creates its own system clock and holds one reference to it as
 * systemClock_ and another as the current clock_, then starts the worker thread. The destructor
 * stops the graph under controlLock_, asks the worker to quit and joins it. It then breaks every
 * connection under graphLock_ before detaching and releasing the filters.
 */
#include "platform/dshow/filter_graph.h"

#include "platform/dshow/graph_walk.h"
#include "platform/dshow/system_clock.h"

using graph_walk::DisconnectAll;

namespace {

IUnknown* CreateGraphObject(IUnknown*, HRESULT* result) {
  auto* graph = new CFilterGraph();
  // The object starts with one reference, which the caller receives.
  graph->NonDelegatingAddRef();
  if (result) *result = S_OK;
  return static_cast<IGraphBuilder*>(graph);
}

IUnknown* CreateClockObject(IUnknown*, HRESULT* result) {
  auto* clock = new CSystemClock();
  clock->NonDelegatingAddRef();
  if (result) *result = S_OK;
  return static_cast<IReferenceClock*>(clock);
}

// Runs once, during static initialisation of this file, so both classes are registered before any
// code creates them.
const bool registered = [] {
  CoRegisterClass(CLSID_FilterGraph, CreateGraphObject);
  CoRegisterClass(CLSID_SystemClock, CreateClockObject);
  return true;
}();

}  // namespace

CFilterGraph::CFilterGraph() : CUnknown("filter graph", nullptr) {
  systemClock_ = new CSystemClock();
  systemClock_->AddRef();
  clock_ = systemClock_;
  clock_->AddRef();
  worker_ = std::thread([this] { WorkerLoop(); });
}

CFilterGraph::~CFilterGraph() {
  {
    std::lock_guard control(controlLock_);
    if (state_ != State_Stopped) {
      state_ = State_Stopped;
      cueBeforeStop_ = false;
      NewSegmentLocked();
    }
    quit_ = true;
    PostLocked();
  }
  // Every filter is disconnected in the first loop before any filter leaves the graph or is
  // released in the second.
  worker_.join();  // it stops the filters first
  std::lock_guard lock(graphLock_);
  for (Entry& e : filters_) DisconnectAll(e.filter);
  for (Entry& e : filters_) {
    e.filter->JoinFilterGraph(nullptr, nullptr);
    e.filter->Release();
  }
  filters_.clear();
  if (clock_) clock_->Release();
  systemClock_->Release();
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // IUnknown hands out the IGraphBuilder pointer, so identity queries always see the same address.
  if (iid == IID_IUnknown || iid == IID_IGraphBuilder || iid == IID_IFilterGraph)
    return GetInterface(static_cast<IGraphBuilder*>(this), object);
  if (iid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), object);
  if (iid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), object);
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  if (iid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), object);
  if (iid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), object);
  if (iid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), object);
  if (iid == IID_IGraphSegments) return GetInterface(static_cast<IGraphSegments*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}
