#pragma once
// One level of a texture held in system memory, as both devices keep them. Direct3D's lock
// state (one LockRect at a time) is apart from the surface's own mutex: sharing, copying and
// uploading hold the mutex for a moment, so a LockRect meanwhile waits instead of failing,
// and an UnlockRect from any thread can end only a Direct3D lock.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/surface_memory.h"

// Whether [left, right) x [top, bottom) is non-empty and lies inside a width x height surface.
// Taken as 64-bit values, so that a rectangle moved by a point cannot wrap around.
constexpr bool RectInside(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                          UINT width, UINT height) {
  return left >= 0 && top >= 0 && left < right && top < bottom && right <= width && bottom <= height;
}

// A rectangle of a copy and where it lands; both already checked against their surfaces.
struct SurfaceMove {
  RECT from;
  POINT to;
};

class SystemSurface final : public IDirect3DSurface8 {
 public:
  // owner: the texture whose references the surface shares; it owns the surface. pitch: bytes
  // from one row to the next, at least width x the format's pixel size.
  SystemSurface(IDirect3DTexture8& owner, UINT width, UINT height, UINT pitch, DWORD usage, D3DFORMAT format,
                D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return owner_.AddRef(); }
  ULONG Release() override { return owner_.Release(); }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  const D3DSURFACE_DESC& Desc() const { return desc_; }

  // Calls read(pixels) with the surface's mutex held, when no lock for writing is open
  // and the pixels changed since the last such call (or whatever changed when `always`);
  // whether it did. The OpenGL device's upload: a level being written goes up at a later use.
  template <class Read>
  bool ReadChanged(bool always, Read&& read) {
    std::lock_guard lock(mutex_);
    if ((locked_ && !readOnly_) || (!always && !changed_)) return false;
    read(memory_.Readable());
    changed_ = false;
    return true;
  }

  // Moves the rectangles of source into destination, handing the pixels over without copying
  // them when `whole` says the one move covers both surfaces. False, changing nothing, while
  // either is locked. source and destination must differ.
  static bool Copy(SystemSurface& source, SystemSurface& destination, std::span<const SurfaceMove> moves,
                   bool whole);

 private:
  std::size_t Offset(LONG x, LONG y) const;

  IDirect3DTexture8& owner_;
  D3DSURFACE_DESC desc_;
  UINT pitch_;
  std::mutex mutex_;  // guards all below; never held while a caller writes through a lock
  SurfaceMemory memory_;
  bool locked_ = false;
  bool readOnly_ = false;  // of the open lock
  bool changed_ = true;    // written since the last ReadChanged
};
