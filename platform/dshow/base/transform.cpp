/*
 * Implements a filter with one input and one output pin that turns each input sample into an
 * output sample. The input pin passes connection checks to the filter and takes receiveLock_
 * around every streaming call. It hands each sample to Receive, which gets an output buffer,
 * copies the sample's properties, calls Transform and delivers the result. The output pin accepts
 * a type only once the input is connected, checking it against the input's type through
 * CheckTransform, and sends quality messages to AlterQuality or on upstream. Pause from stopped
 * starts streaming when both pins are connected; Stop takes receiveLock_ after the base Stop, so
 * StopStreaming never overlaps a Receive.
 */
#include "platform/dshow/base/transform.h"

#include <cstring>

// --- pins -----------------------------------------------------------------------------------

CTransformInputPin::CTransformInputPin(const char* objectName, CTransformFilter* filter,
                                       HRESULT* result, LPCWSTR name)
    : CBaseInputPin(objectName, filter, filter->FilterLock(), result, name), transform_(filter) {}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mt) {
  HRESULT hr = transform_->CheckInputType(mt);
  // A success other than S_OK, such as S_FALSE, becomes VFW_E_TYPE_NOT_ACCEPTED, so only S_OK
  // accepts.
  if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  // With the output already connected, a new input type must also transform to the output's
  // current type.
  if (transform_->Output()->IsConnected())
    return transform_->CheckTransform(mt, &transform_->Output()->CurrentMediaType());
  return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt) {
  const HRESULT hr = CBaseInputPin::SetMediaType(mt);
  // The filter hears of the type only after the base pin has taken it.
  return FAILED(hr) ? hr : transform_->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
  const HRESULT hr = transform_->CheckConnect(PINDIR_INPUT, pin);
  return FAILED(hr) ? hr : CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect() {
  transform_->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pin) {
  const HRESULT hr = transform_->CompleteConnect(PINDIR_INPUT, pin);
  return FAILED(hr) ? hr : CBaseInputPin::CompleteConnect(pin);
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
  // Held across the base pin's checks and the filter's Receive, so Stop's own lock on receiveLock_
  // waits for the whole call.
  std::lock_guard lock(transform_->receiveLock_);
  const HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return transform_->Receive(sample);
}

HRESULT CTransformInputPin::EndOfStream() {
  std::lock_guard lock(transform_->receiveLock_);
  // CheckStreaming's refusal is passed back without forwarding end of stream.
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return transform_->EndOfStream();
}

HRESULT CTransformInputPin::BeginFlush() {
  // The pin refuses samples first, then the flush is passed to the filter.
  CBaseInputPin::BeginFlush();
  return transform_->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
  // The upstream thread has been stopped, so no Receive is left in progress.
  std::lock_guard lock(transform_->receiveLock_);
  // The filter ends the flush before the base pin accepts samples again.
  const HRESULT hr = transform_->EndFlush();
  CBaseInputPin::EndFlush();
  return hr;
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // Taken so the segment goes downstream in order with the samples.
  std::lock_guard lock(transform_->receiveLock_);
  CBaseInputPin::NewSegment(start, stop, rate);
  return transform_->NewSegment(start, stop, rate);
}

CTransformOutputPin::CTransformOutputPin(const char* objectName, CTransformFilter* filter,
                                         HRESULT* result, LPCWSTR name)
    : CBaseOutputPin(objectName, filter, filter->FilterLock(), result, name), transform_(filter) {}

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // IQualityControl is answered here by the pin itself.
  if (iid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), object);
  return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CTransformOutputPin::Notify(IBaseFilter* self, Quality q) {
  const HRESULT hr = transform_->AlterQuality(q);
  // Only S_FALSE passes the message on; any other result from AlterQuality is returned as it is.
  if (hr != S_FALSE) return hr;
  // The input's peer changes only while stopped, when no message can come.
  IPin* upstream = transform_->Input()->GetConnected();
  IQualityControl* control = nullptr;
  if (!upstream || FAILED(upstream->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&control))))
    return S_FALSE;
  // self is passed on unchanged, so the message keeps its first sender.
  const HRESULT passed = control->Notify(self, q);
  control->Release();
  return passed;
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mt) {
  // Before the input is connected there is no type to transform from.
  if (!transform_->Input()->IsConnected()) return E_UNEXPECTED;
  return transform_->CheckTransform(&transform_->Input()->CurrentMediaType(), mt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* mt) {
  const HRESULT hr = CBaseOutputPin::SetMediaType(mt);
  return FAILED(hr) ? hr : transform_->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
  if (!transform_->Input()->IsConnected()) return E_UNEXPECTED;
  const HRESULT hr = transform_->CheckConnect(PINDIR_OUTPUT, pin);
  return FAILED(hr) ? hr : CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  transform_->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pin) {
  HRESULT hr = transform_->CompleteConnect(PINDIR_OUTPUT, pin);
  return FAILED(hr) ? hr : CBaseOutputPin::CompleteConnect(pin);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* mt) {
  // No input type yet means an empty list of output types.
  if (!transform_->Input()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return transform_->GetMediaType(position, mt);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator,
                                              ALLOCATOR_PROPERTIES* request) {
  return transform_->DecideBufferSize(allocator, request);
}

// --- filter ---------------------------------------------------------------------------------

CTransformFilter::CTransformFilter(const char* objectName, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(objectName, outer, clsid) {
  HRESULT hr = S_OK;
  input_ = new CTransformInputPin("transform input", this, &hr, u"In");
  output_ = new CTransformOutputPin("transform output", this, &hr, u"Out");
}

CTransformFilter::~CTransformFilter() {
  delete input_;
  delete output_;
}

CBasePin* CTransformFilter::GetPin(int index) {
  if (index == 0) return input_;
  if (index == 1) return output_;
  return nullptr;
}

HRESULT CTransformFilter::Stop() {
  std::lock_guard lock(filterLock_);
  // Stopping an already stopped filter does nothing, not even StopStreaming.
  if (IsStopped()) return S_OK;
  // Decommits both allocators (CBaseFilter::Stop), then waits for a Receive in progress.
  const HRESULT hr = CBaseFilter::Stop();
  {
    std::lock_guard receive(receiveLock_);
    StopStreaming();
  }
  return hr;
}

HRESULT CTransformFilter::Pause() {
  std::lock_guard lock(filterLock_);
  // StartStreaming runs only on the move from stopped, and only with both pins connected.
  if (IsStopped()) {
    // Half-connected, nothing can flow: the upstream thread stops at its first delivery.
    if (input_->IsConnected() && output_->IsConnected()) {
      const HRESULT hr = StartStreaming();
      if (FAILED(hr)) return hr;
    }
  }
  return CBaseFilter::Pause();
}

// A filter that keeps the default Receive must override Transform.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }

HRESULT CTransformFilter::Receive(IMediaSample* sample) {
  IMediaSample* out = nullptr;
  HRESULT hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr)) return S_FALSE;  // stopping
  REFERENCE_TIME start, end;
  // Times are copied only when the input sample has them; media times likewise.
  if (SUCCEEDED(sample->GetTime(&start, &end))) out->SetTime(&start, &end);
  LONGLONG mediaStart, mediaEnd;
  if (SUCCEEDED(sample->GetMediaTime(&mediaStart, &mediaEnd)))
    out->SetMediaTime(&mediaStart, &mediaEnd);
  out->SetSyncPoint(sample->IsSyncPoint() == S_OK);
  out->SetPreroll(sample->IsPreroll() == S_OK);
  out->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  hr = Transform(sample, out);
  // S_OK delivers the buffer, S_FALSE drops it and reports success, and an error is returned
  // without delivering.
  if (hr == S_OK)
    hr = output_->Deliver(out);
  else if (hr == S_FALSE)
    hr = S_OK;  // dropped on purpose
  // The buffer is released on every path once GetDeliveryBuffer has succeeded.
  out->Release();
  return hr;
}

// These calls are passed straight downstream through the output pin.
HRESULT CTransformFilter::EndOfStream() { return output_->DeliverEndOfStream(); }
HRESULT CTransformFilter::BeginFlush() { return output_->DeliverBeginFlush(); }
HRESULT CTransformFilter::EndFlush() { return output_->DeliverEndFlush(); }
HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return output_->DeliverNewSegment(start, stop, rate);
}
