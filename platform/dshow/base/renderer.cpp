/*
 * Implements a renderer filter whose one input pin forwards connection, sample, flush and
 * end-of-stream calls to the filter. The filter holds each sample on the upstream thread until the
 * run clock reaches the sample's time, then presents it. Stop, Pause, Run, flushes and end of
 * stream share renderLock_, the stateChanged_ condition variable and the epoch_ counter. Every
 * waiting thread rechecks the epoch after it wakes, so a sample from before a stop or flush is
 * abandoned. The video subclass decides for each picture whether its lateness still allows
 * drawing, and sends that lateness upstream as a quality message.
 */
#include "platform/dshow/base/renderer.h"

#include <algorithm>
#include <chrono>

#include "platform/dshow/base/video_statistics.h"

namespace {
// How often a sample waiting for the take looks again (renderer.h: PresentationHeld).
constexpr std::chrono::milliseconds kTakePoll{1};
}  // namespace

// --- CRendererInputPin ----------------------------------------------------------------------

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* result, LPCWSTR name)
    : CBaseInputPin("renderer input pin", renderer, renderer->FilterLock(), result, name),
      renderer_(renderer) {}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* mt) {
  return renderer_->CheckMediaType(mt);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* mt) {
  // The filter is asked first, so a refused type never reaches the base pin.
  const HRESULT hr = renderer_->SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::SetMediaType(mt);
}

HRESULT CRendererInputPin::BreakConnect() {
  renderer_->BreakConnect();
  return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pin) { return renderer_->CompleteConnect(pin); }

HRESULT CRendererInputPin::Receive(IMediaSample* sample) {
  // Any result other than S_OK from the base pin's checks, S_FALSE included, is returned without
  // rendering.
  const HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return renderer_->Receive(sample);
}

HRESULT CRendererInputPin::EndOfStream() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  return renderer_->EndOfStream();
}

HRESULT CRendererInputPin::BeginFlush() {
  // The pin starts refusing samples before the renderer wakes a thread waiting inside Receive.
  CBaseInputPin::BeginFlush();
  return renderer_->BeginFlush();
}

HRESULT CRendererInputPin::EndFlush() {
  // The reverse order: the renderer clears flushing_ before the base pin accepts samples again.
  renderer_->EndFlush();
  return CBaseInputPin::EndFlush();
}

HRESULT CRendererInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // Delivered on the graph's thread while it carries the segment out: that round's number.
  IGraphSegments* segments = renderer_->GraphSegments();
  // Stored under renderLock_, so the number changes only between two samples and never while one
  // is being handled.
  const std::uint64_t segment = segments ? segments->CarriedSegment() : 0;
  std::lock_guard lock(renderer_->renderLock_);
  renderer_->segment_.store(segment, std::memory_order_release);
  return CBaseInputPin::NewSegment(start, stop, rate);
}

// --- CBaseRenderer --------------------------------------------------------------------------

CBaseRenderer::CBaseRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* result)
    : CBaseFilter(name, outer, clsid) {
  HRESULT hr = S_OK;
  // The pin is owned by the filter and deleted in the destructor; its construction result reaches
  // the caller through result.
  pin_ = new CRendererInputPin(this, &hr, u"In");
  if (result) *result = hr;
}

CBaseRenderer::~CBaseRenderer() {
  delete pin_;
  // runClock_ holds the reference taken in Run.
  if (runClock_) runClock_->Release();
}

CBasePin* CBaseRenderer::GetPin(int index) { return index == 0 ? pin_ : nullptr; }

HRESULT CBaseRenderer::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  IGraphSegments* segments = nullptr;
  // The graph outlives its membership, so it is kept without a reference.
  if (graph && SUCCEEDED(graph->QueryInterface(IID_IGraphSegments, reinterpret_cast<void**>(&segments))))
    segments->Release();
  graphSegments_.store(segments, std::memory_order_release);
  return CBaseFilter::JoinFilterGraph(graph, name);
}

HRESULT CBaseRenderer::SetMediaType(const CMediaType*) { return S_OK; }

void CBaseRenderer::OnReceiveFirstSample(IMediaSample*) {}

HRESULT CBaseRenderer::Stop() {
  std::lock_guard filterLock(filterLock_);
  {
    std::lock_guard lock(renderLock_);
    renderState_ = State_Stopped;
    // Any Receive or EndOfStream waiting with the old epoch returns when it wakes.
    ++epoch_;
    haveFirst_ = endOfStream_ = completeSent_ = haveLastEnd_ = false;
    if (runClock_) runClock_->Release();
    runClock_ = nullptr;
    stateChanged_.notify_all();
  }
  return CBaseFilter::Stop();
}

HRESULT CBaseRenderer::Pause() {
  std::lock_guard filterLock(filterLock_);
  // Only a pause that starts from stopped resets the flags; pausing a running filter keeps its
  // first-sample state.
  const FILTER_STATE before = State();
  const HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  std::lock_guard lock(renderLock_);
  if (before == State_Stopped) {
    haveFirst_ = endOfStream_ = completeSent_ = haveLastEnd_ = false;
    // A renderer with nothing connected has nothing to wait for.
    if (!pin_->IsConnected()) endOfStream_ = true;
  }
  renderState_ = State_Paused;
  stateChanged_.notify_all();
  return S_OK;
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME start) {
  std::lock_guard filterLock(filterLock_);
  const HRESULT hr = CBaseFilter::Run(start);
  if (FAILED(hr)) return hr;
  std::lock_guard lock(renderLock_);
  // The new clock is referenced before the old one is released, so Run with the same clock twice
  // never frees it in between.
  if (clock_) clock_->AddRef();
  if (runClock_) runClock_->Release();
  runClock_ = clock_;
  runStart_ = start;
  renderState_ = State_Running;
  stateChanged_.notify_all();
  return S_OK;
}

HRESULT CBaseRenderer::GetState(DWORD msTimeout, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::unique_lock lock(renderLock_);
  *state = renderState_;
  auto ready = [&] {
    return renderState_ != State_Paused || haveFirst_ || endOfStream_ || flushing_;
  };
  // Only a pause can be intermediate; the other states answer at once.
  if (renderState_ != State_Paused) return S_OK;
  if (msTimeout == static_cast<DWORD>(INFINITE_TIMEOUT))
    stateChanged_.wait(lock, ready);
  else
    stateChanged_.wait_for(lock, std::chrono::milliseconds(msTimeout), ready);
  // ready is checked again because a timed wait can end by timeout.
  return ready() ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

bool CBaseRenderer::WaitForTime(std::unique_lock<std::mutex>& lock, REFERENCE_TIME streamTime,
                                unsigned epoch, REFERENCE_TIME* late) {
  if (late) *late = -1;
  for (;;) {
    // For example, runStart_ 10,000,000 and streamTime 2,000,000 at clock 11,500,000 waits 500,000
    // units (50 ms); at 12,300,000 it returns with late 300,000 (30 ms).
    if (epoch != epoch_ || flushing_ || renderState_ == State_Stopped) return false;
    if (renderState_ == State_Paused) {
      // While paused there is no due time, so the wait lasts until the next state change.
      stateChanged_.wait(lock);
      continue;
    }
    if (!runClock_) return true;  // no clock: as fast as the data comes
    REFERENCE_TIME now = 0;
    runClock_->GetTime(&now);
    const REFERENCE_TIME due = runStart_ + streamTime;
    if (now >= due) {
      if (late) *late = now - due;
      return true;
    }
    // REFERENCE_TIME counts 100 ns units, hence the factor of 100; a notify ends the wait early
    // and the loop checks everything again.
    stateChanged_.wait_for(lock, std::chrono::nanoseconds((due - now) * 100));
  }
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample) {
  // A pre-roll sample is counted as dropped and never presented.
  if (sample->IsPreroll() == S_OK) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
  }
  REFERENCE_TIME start = 0, end = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &end));

  std::unique_lock lock(renderLock_);
  if (flushing_) return S_FALSE;
  if (renderState_ == State_Stopped) return VFW_E_WRONG_STATE;
  if (endOfStream_) return S_FALSE;
  // A stop or flush during any wait below changes epoch_ and abandons this sample.
  const unsigned epoch = epoch_;
  if (renderState_ == State_Paused && !haveFirst_) {
    // Only this thread receives, so the flag can wait until the sample has been handled:
    // the pause completes with the first frame already presented.
    lock.unlock();
    OnReceiveFirstSample(sample);
    lock.lock();
    // A stop or flush during the callback leaves haveFirst_ clear for the next round.
    if (epoch == epoch_) haveFirst_ = true;
    stateChanged_.notify_all();
  }
  REFERENCE_TIME late = -1;
  const REFERENCE_TIME early = PresentEarlyBy();
  // An untimed sample falls due at the run start. With early 200,000 and start 1,000,000, the wait
  // ends at 800,000; at 850,000 late is 50,000, which then becomes 0.
  if (!WaitForTime(lock, (timed ? start : 0) - early, epoch, &late)) return S_FALSE;
  // Judged by its own time, not by the earlier one it was handed over at.
  if (late >= 0) late = std::max<REFERENCE_TIME>(0, late - early);
  // lastEnd_ is the time EndOfStream waits for before EC_COMPLETE.
  if (timed) {
    lastEnd_ = end;
    haveLastEnd_ = true;
  }
  // ShouldDrawSample and DoRenderSample run without renderLock_, so state changes are not held up
  // by presentation.
  lock.unlock();
  // late is at least 0 only when a clock was used, so an untimed or clockless sample is never
  // judged or held.
  if (timed && late >= 0 && !ShouldDrawSample(sample, start, end, late)) return S_OK;
  if (timed && late >= 0 && PresentationHeld()) {
    lock.lock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(TakeWait(start, end) * 100);
    while (PresentationHeld() && epoch == epoch_ && !flushing_ && renderState_ == State_Running) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) break;
      // Polled at least every kTakePoll, because the consumer's take does not signal
      // stateChanged_.
      stateChanged_.wait_until(lock, std::min(until, now + kTakePoll));
    }
    // A pause also ends the wait above but does not abandon the sample: it is presented.
    if (epoch != epoch_ || flushing_ || renderState_ == State_Stopped) return S_FALSE;
    lock.unlock();
  }
  const HRESULT hr = DoRenderSample(sample);
  // Counted even when DoRenderSample fails.
  rendered_.fetch_add(1, std::memory_order_relaxed);
  return FAILED(hr) ? S_OK : hr;  // a frame that cannot be shown is lost, not the stream
}

REFERENCE_TIME CBaseRenderer::TakeWait(REFERENCE_TIME start, REFERENCE_TIME end) const {
  // A 40 ms picture (400,000) gives 200,000, capped at 100,000 (10 ms); a 10 ms picture waits
  // 50,000 (5 ms).
  return end > start ? std::min<REFERENCE_TIME>((end - start) / 2, 10 * 10'000) : 0;
}

HRESULT CBaseRenderer::EndOfStream() {
  std::unique_lock lock(renderLock_);
  // A second end of stream in the same round is ignored.
  if (flushing_ || renderState_ == State_Stopped || endOfStream_) return S_OK;
  endOfStream_ = true;
  // endOfStream_ completes a pending pause, so GetState is woken.
  stateChanged_.notify_all();
  // A stop or flush during this wait returns without EC_COMPLETE; without a timed sample the wait
  // is for the run start.
  if (!WaitForTime(lock, haveLastEnd_ ? lastEnd_ : 0, epoch_)) return S_OK;
  SendEndOfStream();
  return S_OK;
}

void CBaseRenderer::SendEndOfStream() {
  // At most one EC_COMPLETE between resets of completeSent_.
  if (completeSent_) return;
  completeSent_ = true;
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT CBaseRenderer::BeginFlush() {
  std::lock_guard lock(renderLock_);
  flushing_ = true;
  ++epoch_;
  // After a flush, a paused renderer needs a new first sample before its pause completes again.
  haveFirst_ = endOfStream_ = completeSent_ = haveLastEnd_ = false;
  stateChanged_.notify_all();
  return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
  std::lock_guard lock(renderLock_);
  flushing_ = false;
  stateChanged_.notify_all();
  return S_OK;
}

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID clsid, const char* name, IUnknown* outer,
                                       HRESULT* result)
    : CBaseRenderer(clsid, name, outer, result) {}

REFERENCE_TIME CBaseVideoRenderer::AllowedLateness(REFERENCE_TIME start, REFERENCE_TIME end) {
  // A 40 ms picture may be 400,000 late; a 10 ms picture or one without a duration gets the
  // minimum, 200,000.
  return end > start ? std::max(kMinAllowedLateness, end - start) : kMinAllowedLateness;
}

bool CBaseVideoRenderer::ShouldDrawSample(IMediaSample*, REFERENCE_TIME start, REFERENCE_TIME end,
                                          REFERENCE_TIME late) {
  // Stream time going back means a new segment or run: the last picture drawn is no measure.
  if (haveDrawn_ && start < lastDrawnStart_) haveDrawn_ = false;
  // The first picture of a run or segment sets the stream's own delay: a cued picture comes on
  // time, but a live source stamps its pictures from its first one, which comes as late as the
  // device is slow to start, and every later one with it. Only lateness beyond that counts.
  if (!haveDrawn_) delay_ = late;
  // For example, a first late of 1,500,000 sets delay_ to that; a later late of 1,700,000 counts
  // as 200,000.
  late = std::max<REFERENCE_TIME>(0, late - delay_);
  // A picture 2,500,000 (250 ms) or more after the last drawn one is drawn however late it is.
  const bool starved = !haveDrawn_ || start - lastDrawnStart_ >= kLongestWithoutPicture;
  const bool draw = late < AllowedLateness(start, end) || starved;
  if (draw) {
    haveDrawn_ = true;
    lastDrawnStart_ = start;
    ++recentDrawn_;
    REFERENCE_TIME largest = largestLate_.load(std::memory_order_relaxed);
    // compare_exchange_weak reloads largest on failure, so the loop ends once the stored value is
    // at least late.
    while (late > largest && !largestLate_.compare_exchange_weak(largest, late, std::memory_order_relaxed)) {
    }
  } else {
    ++recentDropped_;
    droppedLate_.fetch_add(1, std::memory_order_relaxed);
  }
  CountVideoPicture(draw, late);
  SendQuality(start, late, draw);
  return draw;
}

void CBaseVideoRenderer::SendQuality(REFERENCE_TIME start, REFERENCE_TIME late, bool drawn) {
  const long seen = recentDrawn_ + recentDropped_;
  // The proportion is in thousandths of the pictures seen since the last reset: 3 drawn of 4 gives
  // 750; with none seen it is 1000.
  Quality q{late > 0 ? Famine : Flood, seen ? static_cast<LONG>(1000 * recentDrawn_ / seen) : 1000, late, start};
  // The counters restart once a drawn picture is under 100,000 (10 ms) late.
  if (drawn && late < kMinAllowedLateness / 2) recentDrawn_ = recentDropped_ = 0;
  // The peer changes only while stopped; a streaming thread is here only while not.
  IPin* upstream = pin_->GetConnected();
  IQualityControl* control = nullptr;
  // Without a connected peer, or a peer without IQualityControl, the message is not sent.
  if (!upstream || FAILED(upstream->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&control))))
    return;
  control->Notify(this, q);
  control->Release();
}
