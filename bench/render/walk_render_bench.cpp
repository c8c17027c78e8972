// The walk drawn on the OpenGL device and encoded, as the demo does it: the built-in level at
// 640 x 360 with the media texture playing on its screen. Drawing and encoding are timed
// apart, on the clock, since the software rasteriser and the encoder work in threads of their
// own. The media run also reports texture uploads per new video frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "apps/clip_generator.h"
#include "apps/debug_lines.h"
#include "apps/demo_scene.h"
#include "apps/media_feed.h"
#include "apps/walk_renderer.h"
#include "apps/walk_video.h"
#include "platform/dshow/ffmpeg/ffmpeg_filters.h"

namespace {

constexpr UINT kWidth = 640, kHeight = 360;

// The level, its channels and the device, made once for the program.
struct Walk {
  Walk() {
    RegisterFfmpegFilters();
    engine.errorMessage.SetEcho(false);
    engine.secondMessage.SetEcho(false);
    std::string error;
    device = CreateGlDevice({kWidth, kHeight, D3DFMT_X8R8G8B8, 1}, &error);
    if (!device) {
      problem = "no OpenGL: " + error;
      return;
    }
    engine.GetDirectGraphics().SetDevice(device);
    level = BuiltInLevel();
    if (!BuildScene(engine, level, &scene, &error)) {
      problem = error;
      return;
    }
    const std::string folder = (std::filesystem::temp_directory_path() / "corvane-bench-walk").string();
    std::filesystem::create_directories(folder);
    clip = folder + "/clip.avi";
    video = folder + "/walk.mp4";
    scene.media = CreateMediaTexture(engine, &error);
    if (!scene.media || !EnsureClip(clip, ClipSettings{}, &error) ||
        !OpenMediaSource(scene.media, DemoOptions{}, clip, &error)) {
      problem = "media: " + error;
      return;
    }
    lines = std::make_unique<DebugLines>(engine.GetPluginFolder());
    // The first frames compile the shaders and fill the caches.
    WalkRenderer warmUp(device, scene, level, *lines, kWidth, kHeight);
    for (int i = 0; i < 30; ++i) warmUp.DrawFrame(Position(i), {0, 0, 1});
  }
  ~Walk() {
    engine.GetDirectGraphics().SetDevice(nullptr);
    // The engine's channels go first; the device may outlive its textures' users.
    while (!engine.GetChannels().empty()) engine.DestroyChannel(engine.GetChannels().back());
    if (device) device->Release();
  }

  // A point on the route, frame i of a loop of 600, at the start's height.
  D3DXVECTOR3 Position(int i) const {
    const std::size_t n = level.route.size();
    const float t = static_cast<float>(i % 600) / 600.0f * static_cast<float>(n);
    const std::size_t k = static_cast<std::size_t>(t);
    const Waypoint a = level.route[k % n], b = level.route[(k + 1) % n];
    const float f = t - static_cast<float>(k);
    return {a.x + f * (b.x - a.x), level.start.y, a.z + f * (b.z - a.z)};
  }

  HxEngine engine;
  GlDevice* device = nullptr;
  LevelDescription level;
  DemoScene scene;
  std::string clip, video, problem;
  std::unique_ptr<DebugLines> lines;
};

Walk& TheWalk() {
  static Walk walk;
  return walk;
}

// One frame drawn, presented and read back; range(0) 1 plays the media on its screen.
void BM_DrawWalkFrame(benchmark::State& state) {
  Walk& walk = TheWalk();
  if (!walk.problem.empty()) return state.SkipWithError(walk.problem.c_str());
  Kv_DX8_MediaTexture* media = walk.scene.media;
  if (state.range(0) == 0) walk.scene.media = nullptr;
  WalkRenderer renderer(walk.device, walk.scene, walk.level, *walk.lines, kWidth, kHeight);
  const GlDeviceCounters before = walk.device->Counters();
  int i = 0;
  for (auto _ : state) {
    D3DXVECTOR3 position = walk.Position(i), next = walk.Position(i + 1);
    if (!renderer.DrawFrame(position, next - position)) return state.SkipWithError("the device refused");
    UINT w = 0, h = 0;
    benchmark::DoNotOptimize(renderer.Picture(&w, &h).data());
    ++i;
  }
  const GlDeviceCounters after = walk.device->Counters();
  walk.scene.media = media;
  state.SetItemsProcessed(state.iterations());
  state.counters["video_frames"] = static_cast<double>(after.copies - before.copies);
  state.counters["uploads_per_video_frame"] =
      after.copies > before.copies ? static_cast<double>(after.levelUploads - before.levelUploads) /
                                         static_cast<double>(after.copies - before.copies)
                                   : 0.0;
}
double Least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_DrawWalkFrame)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)
    ->ComputeStatistics("min", Least);

// One drawn picture converted and encoded as H.264.
void BM_EncodeWalkFrame(benchmark::State& state) {
  Walk& walk = TheWalk();
  if (!walk.problem.empty()) return state.SkipWithError(walk.problem.c_str());
  WalkRenderer renderer(walk.device, walk.scene, walk.level, *walk.lines, kWidth, kHeight);
  std::vector<std::vector<std::uint32_t>> pictures;
  for (int i = 0; i < 60; ++i) {
    D3DXVECTOR3 position = walk.Position(10 * i), next = walk.Position(10 * i + 1);
    renderer.DrawFrame(position, next - position);
    UINT w = 0, h = 0;
    pictures.push_back(renderer.Picture(&w, &h));
  }
  H264Writer writer;
  std::string error;
  if (!writer.Open(walk.video, kWidth, kHeight, 60, &error)) return state.SkipWithError(error.c_str());
  std::size_t i = 0;
  for (auto _ : state)
    if (!writer.Write(pictures[i++ % pictures.size()].data(), &error)) return state.SkipWithError(error.c_str());
  writer.Close(&error);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeWalkFrame)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->ComputeStatistics("min", Least);

}  // namespace

BENCHMARK_MAIN();
