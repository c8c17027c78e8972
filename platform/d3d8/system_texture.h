#pragma once
// A texture whose mip levels are system-memory surfaces, as both devices make them: the COM
// part and the texture calls that go to one level. Derived is the device's final texture class.

#include <memory>
#include <vector>

#include "platform/com/com_implementation.h"
#include "platform/d3d8/system_surface.h"

template <class Derived>
class SystemTexture : public ComImplementation<Derived, IDirect3DTexture8, IID_IDirect3DResource8,
                                               IID_IDirect3DBaseTexture8, IID_IDirect3DTexture8> {
 public:
  using Com = ComImplementation<Derived, IDirect3DTexture8, IID_IDirect3DResource8, IID_IDirect3DBaseTexture8,
                                IID_IDirect3DTexture8>;

  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->GetDesc(desc);
  }
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    *surface = levels_[level].get();
    this->AddRef();
    return D3D_OK;
  }
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->LockRect(locked, rect, flags);
  }
  HRESULT UnlockRect(UINT level) override {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->UnlockRect();
  }

 protected:
  // levels surfaces, each half as wide and high as the one before (at least 1); pitch gives a
  // level's row pitch from its width.
  SystemTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                UINT (*pitch)(UINT width, D3DFORMAT format)) {
    for (UINT level = 0; level < levels; ++level) {
      levels_.push_back(std::make_unique<SystemSurface>(*this, width, height, pitch(width, format), usage, format, pool));
      width = width > 1 ? width / 2 : 1;
      height = height > 1 ? height / 2 : 1;
    }
  }
  ~SystemTexture() = default;

  std::vector<std::unique_ptr<SystemSurface>> levels_;
};
