/*
 * Drives the demo frame by frame. Frame waits for its slot on a 60-per-second schedule, asks the
 * route for the next movement from the current position, begins the engine frame, and times the
 * read of the response vector. It then records one path sample, with the collision flag taken from
 * the penalty vector, and binds the media texture. Run repeats Frame, lets an optional watch end
 * the run early, and offers at most one texture snapshot per 60-frame window to a SnapshotWriter.
 * stats_ is shared by all of these: Pace relies on stats_.frames being raised only at the very end
 * of Frame.
 */
#include "apps/frame_loop.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Both the pacing rate and the polling interval of WaitForVideoFrame.
constexpr double kFramesPerSecond = 60.0;

// Exact comparison: any component that is not zero counts as a collision.
bool NonZero(const D3DXVECTOR3& v) { return v.x != 0 || v.y != 0 || v.z != 0; }

}  // namespace

// The epoch of the steady clock is arbitrary, so only differences between two readings carry
// meaning.
double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

FrameLoop::FrameLoop(HxEngine& engine, DemoScene& scene, RouteScript& route, TextureConsumer* media, bool paced)
    : engine_(engine), scene_(scene), route_(route), media_(media), paced_(paced), startSeconds_(NowSeconds()) {}

void FrameLoop::Pace() {
  if (!paced_) return;
  // Frame n is due n/60 s after construction; frame 120, for example, is due 2 s in. Because the
  // schedule runs from the start rather than from the last frame, frames that fall behind follow
  // each other without sleeping until they catch up.
  const double due = startSeconds_ + stats_.frames / kFramesPerSecond;
  const double wait = due - NowSeconds();
  if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

D3DXVECTOR3 FrameLoop::Frame() {
  Pace();
  // The movement is derived from the position the previous evaluation produced, and it is set
  // before the engine frame begins.
  scene_.Movement()->SetVector(route_.NextMovement(scene_.Position()->GetVector()));
  engine_.BeginFrame();
  // Only this read of the response is timed, because that is where the response is evaluated.
  const double before = NowSeconds();
  const D3DXVECTOR3 position = scene_.response->GetVector();
  const double took = NowSeconds() - before;
  stats_.responseSeconds += took;
  if (took > stats_.slowestResponse) stats_.slowestResponse = took;

  // The response writes the correction only after a collision, (0, 0, 0) otherwise.
  const D3DXVECTOR3 correction = scene_.Penalty()->GetVector();
  const bool collided = NonZero(correction);
  stats_.collisions += collided ? 1 : 0;
  stats_.path.push_back({position, scene_.Speed()->GetValue(), collided, correction});
  if (media_) media_->Bind();
  // Raised last, so that the next Pace schedules from the number of completed frames.
  ++stats_.frames;
  return position;
}

void FrameLoop::Run(int count, const std::string& folder, const std::string& mediaName) {
  SnapshotWriter writer(1, writeSnapshot_);
  // A snapshot is only a copy of the bound texture, taken when the writer has room for it.
  auto snapshot = [&](const std::string& name) {
    // With no room, nothing is copied and the caller counts the picture as not written.
    if (!writer.HasRoom()) return false;
    TextureBits bits = writer.TakeBuffer();
    return media_->CopyBoundTexture(&bits) && writer.Offer(folder + "/" + name, std::move(bits));
  };
  // Starts armed so that the first new video frame yields a picture. It is re-armed at frames 0,
  // 60, 120 and so on, and disarmed after any attempt, even a failed one.
  bool pictureDue = true;
  for (int i = 0; i < count; ++i) {
    // Sampled before Frame, so a rise afterwards means this frame's Bind brought a new video
    // frame.
    const int shownBefore = media_ ? media_->FramesShown() : 0;
    // Taken before Frame, which may advance the route to its next waypoint.
    const bool walking = route_.CurrentWaypoint() < route_.WaypointCount();
    const D3DXVECTOR3 position = Frame();
    if (watch_ && !watch_->Observe(position, stats_.path.back().collided, walking)) {
      // Passed as the last line so that a terminal gets its closing newline before the message.
      Progress(i + 1, count, position, true);
      std::printf("left the level at frame %d: %s\n", watch_->LeftAtFrame(), watch_->HowItLeft().c_str());
      std::fflush(stdout);
      break;
    }
    if (i % 60 == 0) pictureDue = true;
    if (media_ && pictureDue && media_->FramesShown() > shownBefore) {
      char name[32];
      // Frame 7 gives texture-007.png; frame numbers from 1000 up simply use more digits.
      std::snprintf(name, sizeof name, "texture-%03d.png", i);
      if (!snapshot(name)) ++stats_.picturesNotWritten;
      pictureDue = false;
    }
    Progress(i + 1, count, position, i + 1 == count);
  }
  // A run that showed no video frame waits up to 10 s, then tries one picture named after the
  // total frame count.
  if (media_ && media_->FramesShown() == 0 && WaitForVideoFrame(10.0, mediaName))
    snapshot("texture-" + std::to_string(stats_.frames) + ".png");
  // Folder names are dropped again: the caller places the names in its output folder.
  for (const std::string& file : writer.Finish()) stats_.texturePictures.push_back(file.substr(folder.size() + 1));
}

bool FrameLoop::WaitForVideoFrame(double seconds, const std::string& mediaName) {
  if (!media_) return false;
  std::printf("waiting up to %.0f s for the first video frame of %s\n", seconds, mediaName.c_str());
  std::fflush(stdout);
  const double deadline = NowSeconds() + seconds;
  while (NowSeconds() < deadline) {
    // A true Bind means a video frame arrived; it is retried every 1/60 s until the deadline.
    if (media_->Bind()) {
      std::printf("first video frame of %s arrived\n", mediaName.c_str());
      return true;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(1 / kFramesPerSecond));
  }
  std::printf("no video frame of %s in %.0f s: %s\n", mediaName.c_str(), seconds, media_->NoFrameCause().c_str());
  std::fflush(stdout);
  return false;
}

void FrameLoop::Progress(int done, int count, const D3DXVECTOR3& p, bool last) const {
  // Checked once per process and kept for every later call.
  static const bool terminal = isatty(STDOUT_FILENO);
  // Without a terminal only every 60th frame and the last one print: with a count of 150, lines
  // appear at 60, 120 and 150.
  if (!terminal && done % 60 != 0 && !last) return;
  // On a terminal the leading carriage return makes each line overwrite the previous one.
  std::printf("%sframe %4d/%d  position (%7.2f %6.2f %7.2f)  speed %.3f  collisions %d  waypoint %d/%d",
              terminal ? "\r" : "", done, count, p.x, p.y, p.z, stats_.path.back().speed, stats_.collisions,
              route_.CurrentWaypoint(), route_.WaypointCount());
  if (media_ && media_->FramesShown() == 0)
    std::printf("  waiting for the first video frame");
  else if (media_)
    std::printf("  video frames %d", media_->FramesShown());
  if (terminal) std::printf("\x1b[K");
  // A terminal keeps one rewritten line and ends it only after the last frame.
  if (!terminal || last) std::printf("\n");
  std::fflush(stdout);
}
