#pragma once
// The IUnknown part of an object that implements one interface chain: a thread-safe reference
// count that starts at one (the creator's) and destroys the object at the last Release, and a
// QueryInterface that answers IID_IUnknown and each of Iids with Interface.
//
// Derived is the final class; a private destructor needs `friend` for this base.

#include <atomic>

#include "platform/com/unknown.h"

template <class Derived, class Interface, const IID&... Iids>
class ComImplementation : public Interface {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || ((riid == Iids) || ...)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ComImplementation() = default;
  ~ComImplementation() = default;

 private:
  std::atomic<ULONG> references_{1};
};
