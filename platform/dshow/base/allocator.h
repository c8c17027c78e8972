/*
 * Declares the two classes behind the pool. CMediaSample implements IMediaSample with its own
 * reference count, and its friend CMemAllocator resets it and sets that count when handing it out.
 * CMemAllocator gets IUnknown from CUnknown, keeps all pool state behind one mutex, and signals a
 * condition variable so that GetBuffer can block until a sample comes back.
 */
#pragma once
// Media samples and the memory allocator that pools them. A sample returns to its allocator
// when its last reference is released; the allocator stays alive while any of its samples
// is out.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <new>
#include <mutex>
#include <vector>

#include "platform/dshow/base/com_object.h"
#include "platform/dshow/media_type.h"

class CMemAllocator;

// A pooled buffer plus the per-use properties a stream attaches to it. Reference counting ends in
// a return to the allocator rather than in deletion; only the allocator deletes a sample.
class CMediaSample : public IMediaSample {
 public:
  // The buffer starts at a multiple of align (a power of two; anything else counts as 1),
  // so that vector code may read and write it whole.
  CMediaSample(CMemAllocator* allocator, LONG size, LONG align = 1);
  ~CMediaSample();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetPointer(BYTE** buffer) override;
  // This is the size requested, which may be 0 even though one byte was allocated.
  LONG GetSize() override { return size_; }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  // These report the flags as S_OK for true and S_FALSE for false.
  HRESULT IsSyncPoint() override { return sync_ ? S_OK : S_FALSE; }
  HRESULT SetSyncPoint(BOOL sync) override {
    sync_ = sync != FALSE;
    return S_OK;
  }
  HRESULT IsPreroll() override { return preroll_ ? S_OK : S_FALSE; }
  HRESULT SetPreroll(BOOL preroll) override {
    preroll_ = preroll != FALSE;
    return S_OK;
  }
  LONG GetActualDataLength() override { return actualLength_; }
  HRESULT SetActualDataLength(LONG length) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
  HRESULT SetDiscontinuity(BOOL discontinuity) override {
    discontinuity_ = discontinuity != FALSE;
    return S_OK;
  }
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;

 private:
  // GetBuffer and ReleaseBuffer write references_ and type_ directly and call ResetProperties.
  friend class CMemAllocator;
  void ResetProperties();

  CMemAllocator* allocator_;
  // The count starts at 0 and is set to 1 each time GetBuffer hands the sample out.
  std::atomic<ULONG> references_{0};
  // The deleter keeps the allocation's alignment so that the matching aligned delete is used.
  struct AlignedFree {
    std::size_t align;
    void operator()(BYTE* p) const { ::operator delete[](p, std::align_val_t(align)); }
  };
  std::unique_ptr<BYTE[], AlignedFree> buffer_;
  LONG size_;
  LONG actualLength_ = 0;
  REFERENCE_TIME start_ = 0, end_ = 0;
  LONGLONG mediaStart_ = 0, mediaEnd_ = 0;
  // timeValid_ and endValid_ record which times SetTime received; mediaTimeValid_ does the same
  // for SetMediaTime.
  bool timeValid_ = false, endValid_ = false, mediaTimeValid_ = false;
  bool sync_ = false, preroll_ = false, discontinuity_ = false;
  // Null means no media type is attached.
  std::unique_ptr<CMediaType> type_;
};

// An aggregatable IMemAllocator that builds a fixed number of samples on Commit and lends them out
// one at a time.
class CMemAllocator : public CUnknown, public IMemAllocator {
 public:
  CMemAllocator(const char* name, IUnknown* outer, HRESULT* result);
  ~CMemAllocator() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                    DWORD flags) override;
  HRESULT ReleaseBuffer(IMediaSample* sample) override;

 private:
  void FreeWhenAllBack();  // with lock_ held

  // lock_ guards every member below it and is the mutex freed_ waits with.
  std::mutex lock_;
  // Notified when a sample is returned or on Decommit.
  std::condition_variable freed_;
  // ALLOCATOR_PROPERTIES runs cBuffers, cbBuffer, cbAlign, cbPrefix, so the default alignment is
  // 1.
  ALLOCATOR_PROPERTIES properties_{0, 0, 1, 0};
  // Commit fails with VFW_E_SIZENOTSET until SetProperties has succeeded once.
  bool propertiesSet_ = false;
  bool committed_ = false;
  // samples_ owns every sample of the pool; free_ lists, without owning, those not handed out.
  std::vector<std::unique_ptr<CMediaSample>> samples_;
  std::vector<CMediaSample*> free_;
};
