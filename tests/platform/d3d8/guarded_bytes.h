#pragma once
// Caller memory that sits against an inaccessible page, so that a device reading one byte past
// what it was given (or one byte before) faults at once instead of reading a neighbour.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

#include "platform/win32/win32_types.h"

class GuardedBytes {
 public:
  enum class Guard { After, Before };

  // size bytes, zero-filled, whose last byte is followed (After) or whose first byte is preceded
  // (Before) by a page that cannot be read.
  GuardedBytes(std::size_t size, Guard guard) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t dataPages = (size + page - 1) / page;
    length_ = (dataPages + 1) * page;
    void* mapped = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) std::abort();
    base_ = static_cast<BYTE*>(mapped);
    if (guard == Guard::After) {
      if (mprotect(base_ + dataPages * page, page, PROT_NONE) != 0) std::abort();
      data_ = base_ + dataPages * page - size;
    } else {
      if (mprotect(base_, page, PROT_NONE) != 0) std::abort();
      data_ = base_ + page;
    }
  }
  ~GuardedBytes() { munmap(base_, length_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  BYTE* data() const { return data_; }

 private:
  BYTE* base_ = nullptr;
  BYTE* data_ = nullptr;
  std::size_t length_ = 0;
};
