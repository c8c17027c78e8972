#pragma once
// A reference clock for the tests whose time moves only when the test moves it, so that how
// late a picture comes does not depend on how busy the machine is.

#include <atomic>

#include "platform/dshow/base/com_object.h"

namespace enginetest {

class ManualClock final : public CUnknown, public IReferenceClock {
 public:
  ManualClock() : CUnknown("manual clock", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }
  HRESULT GetTime(REFERENCE_TIME* time) override {
    *time = now_.load();
    return S_OK;
  }
  void Set(REFERENCE_TIME time) { now_.store(time); }

 private:
  std::atomic<REFERENCE_TIME> now_{0};
};

}  // namespace enginetest
