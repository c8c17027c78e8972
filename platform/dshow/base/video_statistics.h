#pragma once
// What the video renderers of the process did, summed over all of them, as a performance
// monitor reads it: pictures shown, pictures dropped for coming too late, and the largest
// lateness of a picture shown. Any thread; the counts only grow.

#include "platform/dshow/dshow_types.h"

struct VideoRendererTotals {
  long long shown = 0;
  long long droppedLate = 0;
  REFERENCE_TIME largestLateness = 0;  // 100 ns
};

VideoRendererTotals ReadVideoRendererTotals();

// By the video renderer base, for each picture it judged against the clock.
void CountVideoPicture(bool shown, REFERENCE_TIME late);
