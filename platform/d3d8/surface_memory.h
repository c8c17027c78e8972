#pragma once
// The pixels of one surface level in system memory, shared copy-on-write between surfaces
// that a whole-surface copy joined: the copy hands over a reference instead of the bytes, and
// whichever surface is written next takes a private block first. A frame handed from a
// streaming thread's surface to the host's thus costs the host no memory copy; the writer
// copies it back into a block of its own (the spare, no allocation) before writing.
//
// Threads: each call locks this memory's own mutex; Share locks both. A pointer handed out
// stays valid until the next Writable or Share on the same memory, which the surface's own
// lock flag keeps apart from its use.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/d3d8/d3d8.h"

class SurfaceMemory {
 public:
  // bytes zero-filled bytes.
  explicit SurfaceMemory(std::size_t bytes);
  SurfaceMemory(const SurfaceMemory&) = delete;
  SurfaceMemory& operator=(const SurfaceMemory&) = delete;

  std::size_t Size() const { return size_; }
  // The pixels to read; they may be another surface's too.
  const BYTE* Readable() const;
  // The pixels to write: a block another surface shares is copied first (into the spare block
  // when there is one), so the other keeps what it was given.
  BYTE* Writable();

  // Gives `to` the pixels of `from` without copying them. The block `to` held before becomes
  // the spare of `from` when no other surface holds it, so that `from`'s next write reuses it.
  // False, changing nothing, when the sizes differ or `from` and `to` are the same.
  static bool Share(SurfaceMemory& from, SurfaceMemory& to);

 private:
  using Block = std::vector<BYTE>;
  std::size_t size_;
  mutable std::mutex mutex_;
  std::shared_ptr<Block> block_;  // never null
  std::shared_ptr<Block> spare_;  // held by nobody else; may be null
};

// What a whole-surface share needs of a surface: its description, its lock flag and its pixels.
struct SharedSurfaceParts {
  const D3DSURFACE_DESC& desc;
  std::atomic<bool>& locked;
  SurfaceMemory& memory;
};

// SurfaceMemory::Share between two distinct surfaces of one size and format that are both
// unlocked; their lock flags are held meanwhile, so no lock begins in between. False, changing
// nothing, otherwise.
bool ShareUnlockedSurfaces(SharedSurfaceParts from, SharedSurfaceParts to);

// Copies rectangles between two unlocked surfaces of one format, as IDirect3DDevice8::CopyRects
// does: no rects (or count 0) copies the whole of a source of the destination's size, each at
// the same place or at points[i]. Everything is checked before a byte moves, so a failed call
// changes nothing. shareWhole, when given, is tried first for a whole-surface copy; false from
// it falls back to copying the bytes.
HRESULT CopySurfaceRects(IDirect3DSurface8* source, const RECT* rects, UINT count,
                         IDirect3DSurface8* destination, const POINT* points,
                         bool (*shareWhole)(IDirect3DSurface8* source, IDirect3DSurface8* destination));
