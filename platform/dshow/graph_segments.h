#pragma once
// The graph's numbering of segments, an interface of this engine's own (the filter graph
// answers it). A seek, a stop or a rate change begins a segment with the next number; the
// graph's thread carries requests out in rounds, and one round may carry several requests
// asked meanwhile, so the segments a renderer is told of cannot be counted against the
// requests made: a renderer asks instead which segment the round delivering NewSegment
// carries out, and the application which number its request got.

#include <cstdint>

#include "platform/dshow/dshow_interfaces.h"

inline constexpr GUID IID_IGraphSegments{
    0x5C0E7A41, 0x93B2, 0x4D6E, {0xA1, 0x58, 0x2F, 0x7D, 0x04, 0xC9, 0x66, 0x1B}};

struct IGraphSegments : IUnknown {
  // The number of the newest segment asked for (0 before any); the next request that begins
  // a segment gets this plus one. Any thread.
  virtual std::uint64_t AskedSegment() = 0;
  // The newest segment the graph's thread has begun carrying out (0 before any). Sources
  // deliver NewSegment on that thread while it repositions them, so a renderer reading this
  // in NewSegment learns the segment that begins. Any thread, lock-free.
  virtual std::uint64_t CarriedSegment() = 0;
};
