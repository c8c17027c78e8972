/*
 * Adds up played media time from successive positions, turns it into a count of the pictures held,
 * and formats the summary line from that count, the pictures shown and the renderers' totals.
 */
#include "apps/playback_tally.h"

#include <cmath>
#include <cstdio>

void PlaybackTally::Observe(double positionMs, double rangeMs, bool playing) {
  if (havePosition_ && playing) {
    double delta = positionMs - lastMs_;
    // A drop in position is taken as a wrap: 9900 then 100 ms over a 10000 ms range adds 200 ms.
    if (delta < 0) delta += rangeMs;
    // A seek back by more than a loop is no time played.
    if (delta > 0) playedMs_ += delta;
  }
  havePosition_ = true;
  lastMs_ = positionMs;
}

long long PlaybackTally::PicturesHeld() const {
  if (!(framesPerSecond_ > 0) || !havePosition_) return framesPerSecond_ > 0 ? 0 : -1;
  // The pictures that start within the media time played, the one at its start included.
  return static_cast<long long>(std::floor(playedMs_ / 1000 * framesPerSecond_ + 1e-6)) + 1;
}

std::string PlaybackLine(const PlaybackTally& tally, int picturesShown, const VideoRendererTotals& totals) {
  char line[256];
  const long long held = tally.PicturesHeld();
  // largestLateness is in 100-nanosecond units, so dividing by 10000 gives milliseconds.
  const double lagMs = static_cast<double>(totals.largestLateness) / 10'000;
  if (held < 0) {
    std::snprintf(line, sizeof line, "%d pictures shown, %lld dropped late, largest lag %.1f ms", picturesShown,
                  totals.droppedLate, lagMs);
    return line;
  }
  // With 51 held, at least 50.49 must be shown, so 50 pictures shown does not keep up.
  const bool keptUp = picturesShown >= 0.99 * static_cast<double>(held);
  std::snprintf(line, sizeof line, "%d of %lld pictures shown (%.1f s of media), %lld dropped late, largest lag %.1f ms%s",
                picturesShown, held, tally.MediaSecondsPlayed(), totals.droppedLate, lagMs,
                keptUp ? "" : ": DID NOT KEEP UP");
  return line;
}

VideoRendererTotals TotalsSince(const VideoRendererTotals& before, const VideoRendererTotals& now) {
  return {now.shown - before.shown, now.droppedLate - before.droppedLate, now.largestLateness};
}
