#pragma once
// The frames of a run, as a host drives them: each frame the route sets the "Movement
// Vector", the fast collision response is evaluated, and the media texture is bound on the
// device. Frames are paced at 60 per second unless told otherwise; progress goes to the
// terminal.

#include <optional>
#include <string>
#include <vector>

#include "apps/demo_scene.h"
#include "apps/media_feed.h"
#include "apps/path_picture.h"
#include "apps/route_script.h"
#include "apps/snapshot_writer.h"
#include "apps/walk_watch.h"

struct FrameStats {
  int frames = 0;
  int collisions = 0;
  double responseSeconds = 0;     // total time in the response's evaluation
  double slowestResponse = 0;     // the slowest single evaluation, seconds
  std::vector<PathSample> path;   // one sample per frame
  std::vector<std::string> texturePictures;
  int picturesNotWritten = 0;     // snapshots dropped because the writer was still busy
};

class FrameLoop {
 public:
  // media may be null: the frames then only evaluate the response.
  FrameLoop(HxEngine& engine, DemoScene& scene, RouteScript& route, TextureConsumer* media, bool paced);

  // One frame; returns the position it produced.
  D3DXVECTOR3 Frame();
  // Runs count frames with progress, writing a texture picture to folder once a second
  // (texture-NNN.png, NNN the frame number) when a new video frame has arrived. The pictures
  // are written by a SnapshotWriter (by default to PNG): a frame only copies the texture, into
  // the bytes of the last picture written, and skips the picture while the writer is still
  // busy with the last one. With a watch,
  // stops after the frame on which the ellipsoid left the level. mediaName names the media
  // source in what is printed while waiting for its first frame.
  void Run(int count, const std::string& folder, const std::string& mediaName);
  // Keeps binding the texture, paced, until a video frame arrives or seconds pass; for
  // un-paced runs too short for the media to start. Says that it waits and for what. True
  // when one arrived.
  bool WaitForVideoFrame(double seconds, const std::string& mediaName);
  // Has each frame's position judged; watch stays owned by the caller.
  void Watch(WalkWatch* watch) { watch_ = watch; }
  const FrameStats& Stats() const { return stats_; }
  // Replaces how snapshots are written (tests: a writer that takes its time). Before Run.
  void WriteSnapshotsWith(SnapshotWriter::WriteFunction write) { writeSnapshot_ = std::move(write); }

 private:
  void Pace();
  void Progress(int done, int count, const D3DXVECTOR3& position, bool last) const;

  HxEngine& engine_;
  DemoScene& scene_;
  RouteScript& route_;
  TextureConsumer* media_;
  WalkWatch* watch_ = nullptr;
  bool paced_;
  double startSeconds_ = 0;
  FrameStats stats_;
  SnapshotWriter::WriteFunction writeSnapshot_;
};

// Seconds on a steady clock.
double NowSeconds();
