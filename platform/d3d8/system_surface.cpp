/*
 * Implements one system-memory texture level: its description, Direct3D locking, and copies
 * between levels. LockRect picks read-only, discarding or copy-first access to the shared memory,
 * and UnlockRect marks written pixels as changed for ReadChanged. Copy locks both surfaces and
 * either shares the whole block or moves rows.
 */
#include "platform/d3d8/system_surface.h"

#include <cstring>

SystemSurface::SystemSurface(IDirect3DTexture8& owner, UINT width, UINT height, UINT pitch, DWORD usage,
                             D3DFORMAT format, D3DPOOL pool)
    : owner_(owner), pitch_(pitch), memory_(std::size_t{pitch} * height) {
  // The reported size is pitch times height, padding included, not width times pixel size.
  desc_ = {format, D3DRTYPE_SURFACE, usage, pool, static_cast<UINT>(memory_.Size()), D3DMULTISAMPLE_NONE,
           width, height};
}

HRESULT SystemSurface::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DSurface8) {
    *object = static_cast<IDirect3DSurface8*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT SystemSurface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

// With pitch 64 and 4 bytes per pixel, (2, 3) gives 3 x 64 + 2 x 4 = 200.
std::size_t SystemSurface::Offset(LONG x, LONG y) const {
  return std::size_t{pitch_} * static_cast<std::size_t>(y) +
         std::size_t{D3DFormatBytesPerPixel(desc_.Format)} * static_cast<std::size_t>(x);
}

HRESULT SystemSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  // The rectangle is checked before the mutex is taken; desc_ does not change after construction.
  if (!locked || (rect && !RectInside(rect->left, rect->top, rect->right, rect->bottom, desc_.Width, desc_.Height)))
    return D3DERR_INVALIDCALL;
  std::lock_guard lock(mutex_);
  // A second lock fails instead of nesting, until UnlockRect ends the first.
  if (locked_) return D3DERR_INVALIDCALL;
  locked_ = true;
  // A read-only lock leaves pixels shared with another surface shared.
  readOnly_ = (flags & D3DLOCK_READONLY) != 0;
  // Discarding the whole surface, the caller overwrites it: pixels shared with another
  // surface are left to it without a copy.
  const bool discard = (flags & D3DLOCK_DISCARD) != 0 && !rect;
  BYTE* pixels = readOnly_ ? const_cast<BYTE*>(memory_.Readable())
                 : discard ? memory_.Overwritable()
                           : memory_.Writable();
  locked->Pitch = static_cast<INT>(pitch_);
  locked->pBits = pixels + (rect ? Offset(rect->left, rect->top) : 0);
  return D3D_OK;
}

HRESULT SystemSurface::UnlockRect() {
  std::lock_guard lock(mutex_);
  if (!locked_) return D3DERR_INVALIDCALL;
  // A read-only lock leaves changed_ as it was, so ReadChanged does not read the level again.
  if (!readOnly_) changed_ = true;
  locked_ = false;
  return D3D_OK;
}

bool SystemSurface::Copy(SystemSurface& source, SystemSurface& destination, std::span<const SurfaceMove> moves,
                         bool whole) {
  // scoped_lock takes both mutexes without deadlock, even when two copies name the same surfaces
  // in opposite order.
  std::scoped_lock lock(source.mutex_, destination.mutex_);
  if (source.locked_ || destination.locked_) return false;
  // Marked changed even when the block is only shared, so the destination's next ReadChanged reads
  // it.
  destination.changed_ = true;
  // Sharing needs equal pitches, because one block's bytes are laid out by pitch; otherwise the
  // move is copied row by row.
  if (whole && source.pitch_ == destination.pitch_ && SurfaceMemory::Share(source.memory_, destination.memory_))
    return true;
  const BYTE* in = source.memory_.Readable();
  // Writable copies a block shared with others first, so they keep their pixels while this one is
  // written.
  BYTE* out = destination.memory_.Writable();
  const std::size_t pixelBytes = D3DFormatBytesPerPixel(source.desc_.Format);
  for (const SurfaceMove& move : moves) {
    const std::size_t rowBytes = pixelBytes * static_cast<std::size_t>(move.from.right - move.from.left);
    for (LONG row = 0; row < move.from.bottom - move.from.top; ++row)
      std::memmove(out + destination.Offset(move.to.x, move.to.y + row),
                   in + source.Offset(move.from.left, move.from.top + row), rowBytes);
  }
  return true;
}
