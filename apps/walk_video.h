#pragma once
// The walk as a film: an H.264 encoder writing MP4 through FFmpeg, and the run that replays a
// walk's path through the walk renderer into it, timing drawing and encoding apart.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/debug_lines.h"
#include "apps/demo_scene.h"
#include "apps/level_geometry.h"
#include "apps/path_picture.h"
#include "platform/d3d8/gl_device.h"

class H264Writer {
 public:
  H264Writer();
  ~H264Writer();
  H264Writer(const H264Writer&) = delete;
  H264Writer& operator=(const H264Writer&) = delete;

  // Opens file for width x height pictures (both even) at fps frames per second. False with
  // a one-line reason.
  bool Open(const std::string& file, int width, int height, int fps, std::string* error);
  // Encodes one picture of 0xAARRGGBB values, top row first, packed.
  bool Write(const std::uint32_t* picture, std::string* error);
  // Drains the encoder and finishes the file; also done by the destructor.
  bool Close(std::string* error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct WalkVideoReport {
  int frames = 0;
  // Elapsed time drawing and reading back, and converting and encoding: both work in threads
  // of their own (the software rasteriser's, the encoder's), which this thread's processor
  // time would leave out.
  double drawSeconds = 0;
  double encodeSeconds = 0;
  int queries = 0, hits = 0;
  std::string videoFile, posterFile;
};

// Replays path (one sample per frame) with the camera following, the media playing on its
// screen, at fps frames per second into videoFile, and writes the frame that shows the media
// screen largest, preferably whole (the middle one when it is never in view), to posterFile as PNG. paced: frames are spaced in real time so that the media plays at its own speed on
// the screen. False with a reason.
bool RecordWalk(GlDevice* device, DemoScene& scene, const LevelDescription& level, const DebugLines& lines,
                const std::vector<PathSample>& path, UINT width, UINT height, int fps, bool paced,
                const std::string& videoFile, const std::string& posterFile, WalkVideoReport* report,
                std::string* error);

// Seconds on a steady clock.
double SteadySeconds();
