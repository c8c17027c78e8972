/*
 * Pools DirectShow media samples. Each CMediaSample owns one aligned buffer and its per-use
 * properties. The allocator owns every sample in samples_ and lists the idle ones in free_, all
 * under lock_. The calls must come in order: SetProperties, then Commit to build the pool, then
 * GetBuffer to hand out a sample with one reference while holding an allocator reference. The
 * sample's last Release returns it through ReleaseBuffer, which drops that reference again. After
 * Decommit, the pool is destroyed by whichever comes last: Decommit itself, or the return of the
 * final outstanding sample.
 */
#include "platform/dshow/base/allocator.h"

#include <cstring>

namespace {

std::size_t BufferAlignment(LONG align) {
  // Only positive powers of two are kept: 16 stays 16, while 12 or 0 becomes 1.
  const bool powerOfTwo = align > 0 && (align & (align - 1)) == 0;
  return powerOfTwo ? static_cast<std::size_t>(align) : 1;
}

}  // namespace

CMediaSample::CMediaSample(CMemAllocator* allocator, LONG size, LONG align)
    : allocator_(allocator),
      buffer_(static_cast<BYTE*>(::operator new[](static_cast<std::size_t>(size > 0 ? size : 1),
                                                  std::align_val_t(BufferAlignment(align)))),
              AlignedFree{BufferAlignment(align)}),
      size_(size) {}

CMediaSample::~CMediaSample() = default;

HRESULT CMediaSample::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMediaSample) return GetInterface(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

// A relaxed increment is enough, since taking a reference orders nothing. The acq_rel decrement in
// Release makes the holders' writes visible before the sample rejoins the pool.
ULONG CMediaSample::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG CMediaSample::Release() {
  const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) allocator_->ReleaseBuffer(this);  // may destroy the allocator and this
  // Only the local count is used after ReleaseBuffer, since members must not be touched once it
  // has run.
  return left;
}

void CMediaSample::ResetProperties() {
  // GetBuffer calls this so a reused sample starts with no times, flags or media type; the buffer
  // contents are kept.
  actualLength_ = 0;
  timeValid_ = endValid_ = mediaTimeValid_ = false;
  sync_ = preroll_ = discontinuity_ = false;
  type_.reset();
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = buffer_.get();
  return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!start || !end) return E_POINTER;
  if (!timeValid_) return VFW_E_TIME_NOT_SET;
  *start = start_;
  *end = endValid_ ? end_ : start_ + 1;
  return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  // A null start clears both times, and an end given without a start is ignored.
  timeValid_ = start != nullptr;
  endValid_ = timeValid_ && end != nullptr;
  if (start) start_ = *start;
  if (endValid_) end_ = *end;
  return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(LONG length) {
  // The length must lie in [0, size_]; with a size of 4096, 4097 is rejected.
  if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
  actualLength_ = length;
  return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  // S_FALSE, with *type null, means the sample carries no type.
  if (!type_) return S_FALSE;
  *type = CreateMediaType(type_.get());
  return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  if (!type) {
    type_.reset();
    return S_OK;
  }
  // The sample stores its own copy, so the caller's record may be freed afterwards.
  type_ = std::make_unique<CMediaType>(*type);
  return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!start || !end) return E_POINTER;
  if (!mediaTimeValid_) return VFW_E_TIME_NOT_SET;
  *start = mediaStart_;
  *end = mediaEnd_;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  // Both pointers are needed; either one null clears the media time.
  mediaTimeValid_ = start && end;
  if (mediaTimeValid_) {
    mediaStart_ = *start;
    mediaEnd_ = *end;
  }
  return S_OK;
}

CMemAllocator::CMemAllocator(const char* name, IUnknown* outer, HRESULT* result)
    : CUnknown(name, outer) {
  if (result) *result = S_OK;
}

CMemAllocator::~CMemAllocator() = default;

HRESULT CMemAllocator::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMemAllocator)
    return GetInterface(static_cast<IMemAllocator*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  std::lock_guard lock(lock_);
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  // With no sample out and the allocator not committed, FreeWhenAllBack has already emptied the
  // pool, so new properties only take effect at the next Commit.
  if (free_.size() != samples_.size()) return VFW_E_BUFFERS_OUTSTANDING;
  if (request->cbAlign < 0 || request->cbBuffer < 0 || request->cBuffers < 0) return E_INVALIDARG;
  // Zero buffers becomes 1 and zero alignment becomes 1; a zero buffer size is kept.
  properties_.cBuffers = request->cBuffers > 0 ? request->cBuffers : 1;
  properties_.cbBuffer = request->cbBuffer;
  properties_.cbAlign = request->cbAlign > 0 ? request->cbAlign : 1;
  properties_.cbPrefix = request->cbPrefix;
  propertiesSet_ = true;
  *actual = properties_;
  return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  if (!properties) return E_POINTER;
  std::lock_guard lock(lock_);
  *properties = properties_;
  return S_OK;
}

HRESULT CMemAllocator::Commit() {
  std::lock_guard lock(lock_);
  if (!propertiesSet_) return VFW_E_SIZENOTSET;
  if (committed_) return S_OK;
  // The pool is built only when empty. A Commit after a Decommit that still had samples out reuses
  // that pool instead of building a second one.
  if (samples_.empty()) {
    for (LONG i = 0; i < properties_.cBuffers; ++i) {
      samples_.push_back(std::make_unique<CMediaSample>(this, properties_.cbBuffer, properties_.cbAlign));
      free_.push_back(samples_.back().get());
    }
  }
  committed_ = true;
  return S_OK;
}

HRESULT CMemAllocator::Decommit() {
  std::lock_guard lock(lock_);
  committed_ = false;
  FreeWhenAllBack();
  // Waking every waiter makes blocked GetBuffer calls return VFW_E_NOT_COMMITTED.
  freed_.notify_all();
  return S_OK;
}

void CMemAllocator::FreeWhenAllBack() {
  if (!committed_ && free_.size() == samples_.size()) {
    // Clearing samples_ destroys the samples and their buffers, so this runs only once none is
    // out.
    free_.clear();
    samples_.clear();
  }
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*,
                                 DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  std::unique_lock lock(lock_);
  // The wait ends on a free sample or on Decommit; the start and end times are ignored.
  if (!(flags & AM_GBF_NOWAIT)) freed_.wait(lock, [&] { return !committed_ || !free_.empty(); });
  if (!committed_) return VFW_E_NOT_COMMITTED;
  if (free_.empty()) return VFW_E_TIME_NOT_SET;  // no free sample and told not to wait
  // Samples are handed out last returned, first reused.
  CMediaSample* out = free_.back();
  free_.pop_back();
  out->ResetProperties();
  // This single reference belongs to the caller, and its Release returns the sample.
  out->references_.store(1, std::memory_order_relaxed);
  NonDelegatingAddRef();  // kept alive while the sample is out
  *sample = out;
  return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample) {
  {
    std::lock_guard lock(lock_);
    auto* ours = static_cast<CMediaSample*>(sample);
    // The type is dropped now rather than at the next GetBuffer, so its memory is not held while
    // the sample sits idle.
    ours->type_.reset();
    free_.push_back(ours);
    FreeWhenAllBack();
    freed_.notify_one();
  }
  // The reference is released outside the lock, because it may destroy the allocator, and lock_
  // with it, while lock_ would still be held.
  NonDelegatingRelease();
  return S_OK;
}
