#pragma once
// How well the media kept up during a run: the pictures the media held for the media time
// that passed (its frame rate times that time, loops included) against the pictures that
// reached the texture, the pictures the renderers dropped for coming late and the largest
// lateness of a picture shown; so that a run that did not keep up says so.

#include <string>

#include "platform/dshow/base/video_statistics.h"

class PlaybackTally {
 public:
  // framesPerSecond: the media's nominal rate; 0 when unknown (a URL, a device).
  explicit PlaybackTally(double framesPerSecond = 0) : framesPerSecond_(framesPerSecond) {}

  // Once per frame: the media's position and the length of the range it loops over, ms.
  // A position before the last one is a loop (the range is added); time passes only while
  // playing.
  void Observe(double positionMs, double rangeMs, bool playing);
  double MediaSecondsPlayed() const { return playedMs_ / 1000; }
  // Pictures the media held over the media time observed (those starting within it, the
  // first included); -1 when the rate is unknown.
  long long PicturesHeld() const;

 private:
  double framesPerSecond_;
  bool havePosition_ = false;
  double lastMs_ = 0;
  double playedMs_ = 0;
};

// One line for the summary: "N of M pictures shown, D dropped late, largest lag L ms", with
// "DID NOT KEEP UP" when fewer than 99 % of the pictures held reached the texture. totals:
// what the renderers did during the run (the difference of two readings).
std::string PlaybackLine(const PlaybackTally& tally, int picturesShown, const VideoRendererTotals& totals);

// The difference of two readings of the renderers' totals; the largest lateness is the later
// reading's.
VideoRendererTotals TotalsSince(const VideoRendererTotals& before, const VideoRendererTotals& now);
