#pragma once
// The pixels of one surface level in system memory, shared copy-on-write between surfaces
// that a whole-surface copy joined: the copy hands over a reference instead of the bytes, and
// whichever surface is written next takes a private block first. A frame handed from a
// streaming thread's surface to the host's thus costs the host no memory copy; the writer
// copies it back into a block of its own (the spare, no allocation) before writing.
//
// Threads: a memory has no lock of its own; its surface's mutex guards every call (Share
// needs both surfaces'). Memories on different threads meet only in the count of a block's
// holders, whose release and acquire order one holder's last copy out of the block before
// another's first write into it. A pointer handed out stays valid until the next Writable or
// Share on the same memory.

#include <cstddef>

#include "platform/win32/win32_types.h"

class SurfaceMemory {
 public:
  // bytes zero-filled bytes.
  explicit SurfaceMemory(std::size_t bytes);
  ~SurfaceMemory();
  SurfaceMemory(const SurfaceMemory&) = delete;
  SurfaceMemory& operator=(const SurfaceMemory&) = delete;

  std::size_t Size() const { return size_; }
  // The pixels to read; they may be another surface's too.
  const BYTE* Readable() const;
  // The pixels to write: a block another surface shares is copied first (into the spare block
  // when there is one), so the other keeps what it was given.
  BYTE* Writable();
  // The pixels to overwrite: as Writable, but a shared block is not copied first, so what
  // they hold is undefined (a lock that discards). The other surface keeps its pixels.
  BYTE* Overwritable();

  // Gives `to` the pixels of `from` without copying them. The block `to` held before becomes
  // the spare of `from` when no other surface holds it, so that `from`'s next write reuses it.
  // False, changing nothing, when the sizes differ or `from` and `to` are the same.
  static bool Share(SurfaceMemory& from, SurfaceMemory& to);

 private:
  struct Block;  // bytes with the count of the memories holding them
  static Block* Hold(Block* block);
  static void Drop(Block* block);
  // Whether the caller's memory is the block's only holder. Acquires, so every other holder's
  // use of the block happened before the caller's next.
  static bool HeldAlone(const Block* block);
  // The block held alone, the shared one's bytes copied into it when `keep`.
  BYTE* Private(bool keep);

  std::size_t size_;
  Block* block_;            // never null
  Block* spare_ = nullptr;  // held by nobody else; may be null
};
