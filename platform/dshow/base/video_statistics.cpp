/*
 * Totals for all video renderers live in three relaxed atomics, each updated on its own, so a read
 * may mix counts from different moments.
 */
#include "platform/dshow/base/video_statistics.h"

#include <atomic>

namespace {

std::atomic<long long> shown{0};
std::atomic<long long> droppedLate{0};
std::atomic<REFERENCE_TIME> largestLateness{0};

}  // namespace

VideoRendererTotals ReadVideoRendererTotals() {
  return {shown.load(std::memory_order_relaxed), droppedLate.load(std::memory_order_relaxed),
          largestLateness.load(std::memory_order_relaxed)};
}

void CountVideoPicture(bool wasShown, REFERENCE_TIME late) {
  if (!wasShown) {
    droppedLate.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  shown.fetch_add(1, std::memory_order_relaxed);
  REFERENCE_TIME largest = largestLateness.load(std::memory_order_relaxed);
  // Raises the maximum only: a failed exchange reloads largest, so if 400 and 500 race, 500 stays.
  // The start of zero means early pictures never count.
  while (late > largest && !largestLateness.compare_exchange_weak(largest, late, std::memory_order_relaxed)) {
  }
}
