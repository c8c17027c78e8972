#include "platform/d3d8/surface_memory.h"

#include <cstdint>
#include <cstring>
#include <utility>

SurfaceMemory::SurfaceMemory(std::size_t bytes)
    : size_(bytes), block_(std::make_shared<Block>(bytes, BYTE{0})) {}

const BYTE* SurfaceMemory::Readable() const {
  std::lock_guard lock(mutex_);
  return block_->data();
}

BYTE* SurfaceMemory::Writable() {
  std::lock_guard lock(mutex_);
  // A count of one cannot rise meanwhile: another reference comes only from Share, which takes
  // this mutex. A count that is falling at the same time costs one needless copy.
  if (block_.use_count() > 1) {
    std::shared_ptr<Block> own = std::move(spare_);
    if (own)
      std::memcpy(own->data(), block_->data(), size_);
    else
      own = std::make_shared<Block>(*block_);
    block_ = std::move(own);
  }
  return block_->data();
}

bool SurfaceMemory::Share(SurfaceMemory& from, SurfaceMemory& to) {
  if (&from == &to || from.size_ != to.size_) return false;
  std::scoped_lock lock(from.mutex_, to.mutex_);
  std::shared_ptr<Block> former = std::exchange(to.block_, from.block_);
  if (former.use_count() == 1 && former != from.block_) from.spare_ = std::move(former);
  return true;
}

bool ShareUnlockedSurfaces(SharedSurfaceParts from, SharedSurfaceParts to) {
  if (&from.memory == &to.memory || from.desc.Format != to.desc.Format || from.desc.Width != to.desc.Width ||
      from.desc.Height != to.desc.Height)
    return false;
  bool expected = false;
  if (!from.locked.compare_exchange_strong(expected, true, std::memory_order_acquire)) return false;
  expected = false;
  bool shared = false;
  if (to.locked.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
    shared = SurfaceMemory::Share(from.memory, to.memory);
    to.locked.store(false, std::memory_order_release);
  }
  from.locked.store(false, std::memory_order_release);
  return shared;
}

namespace {

// Whether the w x h rectangle at (x, y) lies inside a surface of the given size.
bool Inside(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, const D3DSURFACE_DESC& desc) {
  return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= desc.Width && y + h <= desc.Height;
}

}  // namespace

HRESULT CopySurfaceRects(IDirect3DSurface8* source, const RECT* rects, UINT count,
                         IDirect3DSurface8* destination, const POINT* points,
                         bool (*shareWhole)(IDirect3DSurface8*, IDirect3DSurface8*)) {
  if (!source || !destination || source == destination) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC from, to;
  if (FAILED(source->GetDesc(&from)) || FAILED(destination->GetDesc(&to)) || from.Format != to.Format)
    return D3DERR_INVALIDCALL;
  const UINT pixelBytes = D3DFormatBytesPerPixel(from.Format);
  if (pixelBytes == 0) return D3DERR_INVALIDCALL;

  const RECT whole{0, 0, static_cast<LONG>(from.Width), static_cast<LONG>(from.Height)};
  const bool everything = !rects || count == 0;
  if (everything && (from.Width != to.Width || from.Height != to.Height)) return D3DERR_INVALIDCALL;
  const UINT n = everything ? 1 : count;
  for (UINT i = 0; i < n; ++i) {
    const RECT& r = everything ? whole : rects[i];
    const std::int64_t w = std::int64_t{r.right} - r.left, h = std::int64_t{r.bottom} - r.top;
    const POINT at = (points && !everything) ? points[i] : POINT{r.left, r.top};
    if (!Inside(r.left, r.top, w, h, from) || !Inside(at.x, at.y, w, h, to)) return D3DERR_INVALIDCALL;
  }
  if (everything && shareWhole && shareWhole(source, destination)) return D3D_OK;

  D3DLOCKED_RECT in, out;
  if (FAILED(source->LockRect(&in, nullptr, D3DLOCK_READONLY))) return D3DERR_INVALIDCALL;
  if (FAILED(destination->LockRect(&out, nullptr, 0))) {
    source->UnlockRect();
    return D3DERR_INVALIDCALL;
  }
  for (UINT i = 0; i < n; ++i) {
    const RECT& r = everything ? whole : rects[i];
    const POINT at = (points && !everything) ? points[i] : POINT{r.left, r.top};
    const std::size_t rowBytes = std::size_t{pixelBytes} * static_cast<std::size_t>(r.right - r.left);
    for (LONG row = 0; row < r.bottom - r.top; ++row) {
      const BYTE* src = static_cast<const BYTE*>(in.pBits) + static_cast<std::ptrdiff_t>(r.top + row) * in.Pitch +
                        static_cast<std::ptrdiff_t>(r.left) * pixelBytes;
      BYTE* dst = static_cast<BYTE*>(out.pBits) + static_cast<std::ptrdiff_t>(at.y + row) * out.Pitch +
                  static_cast<std::ptrdiff_t>(at.x) * pixelBytes;
      std::memmove(dst, src, rowBytes);
    }
  }
  destination->UnlockRect();
  source->UnlockRect();
  return D3D_OK;
}
