#include "platform/d3d8/surface_memory.h"

#include <atomic>
#include <cstring>
#include <vector>

struct SurfaceMemory::Block {
  explicit Block(std::size_t bytes) : pixels(bytes, BYTE{0}) {}
  std::atomic<std::size_t> holders{1};
  std::vector<BYTE> pixels;
};

SurfaceMemory::Block* SurfaceMemory::Hold(Block* block) {
  // A new holder comes only from one that already holds the block: no ordering needed.
  block->holders.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void SurfaceMemory::Drop(Block* block) {
  // Releases this holder's reads of the block to whoever holds it alone next.
  if (block && block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
}

bool SurfaceMemory::HeldAlone(const Block* block) {
  return block->holders.load(std::memory_order_acquire) == 1;
}

SurfaceMemory::SurfaceMemory(std::size_t bytes) : size_(bytes), block_(new Block(bytes)) {}

SurfaceMemory::~SurfaceMemory() {
  Drop(block_);
  Drop(spare_);
}

const BYTE* SurfaceMemory::Readable() const { return block_->pixels.data(); }

BYTE* SurfaceMemory::Writable() { return Private(true); }

BYTE* SurfaceMemory::Overwritable() { return Private(false); }

BYTE* SurfaceMemory::Private(bool keep) {
  // A count of one cannot rise meanwhile: another holder comes only from Share, which needs
  // this memory's surface. A count that is falling at the same time costs one needless copy.
  if (!HeldAlone(block_)) {
    Block* own = spare_ ? spare_ : new Block(size_);
    spare_ = nullptr;
    if (keep) std::memcpy(own->pixels.data(), block_->pixels.data(), size_);
    Drop(block_);
    block_ = own;
  }
  return block_->pixels.data();
}

bool SurfaceMemory::Share(SurfaceMemory& from, SurfaceMemory& to) {
  if (&from == &to || from.size_ != to.size_) return false;
  if (from.block_ == to.block_) return true;
  Block* former = to.block_;
  to.block_ = Hold(from.block_);
  if (HeldAlone(former) && !from.spare_)
    from.spare_ = former;
  else
    Drop(former);
  return true;
}
