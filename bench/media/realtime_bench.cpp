// Playback at real time through the media texture, as a host drawing 60 frames a second sees
// it: per clip, the pictures that reached the channel texture against those the clip holds,
// the pictures the renderer dropped for coming late, and the lag from the clock to the
// texture (the graph's position when SetTexture copies a picture, less that picture's start
// time) at the median, the 99th percentile and at most.
//
//   bench_media_realtime [clip file]
// The clips are those of bench_media_decode, made once in the build tree.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/media/bench_clips.h"
#include "frame/type_guids.h"
#include "host/hx_engine.h"
#include "media_texture/kv_dx8_media_texture.h"
#include "media_texture/media_graph_player.h"
#include "media_texture/texture_renderer.h"
#include "platform/d3d8/software_device.h"
#include "platform/dshow/ffmpeg/ffmpeg_filters.h"

namespace {

using MT = Kv_DX8_MediaTexture;
using Clock = std::chrono::steady_clock;

struct Result {
  int shown = 0;
  long droppedLate = 0;
  std::vector<double> lagMs;
};

Result Play(const std::string& file, double seconds) {
  Result result;
  SoftwareDevice* device = CreateSoftwareDevice({});
  HxEngine engine({}, {});
  engine.errorMessage.SetEcho(false);
  engine.GetDirectGraphics().SetDevice(device);
  auto* channel = static_cast<MT*>(engine.CreateChannel(MakeGuid(type_guids::kMediaTexture)));
  channel->SetMediaType(MT::eMediaFile);
  channel->SetLoopingEnabled(false);
  std::string text = file;
  if (channel->LoadTextureFromFile(text.data())) {
    channel->SetEndPosition(1e9f);
    const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
    auto due = Clock::now();
    // The clip's length, and a little for the start and the last picture.
    const int frames = static_cast<int>((seconds + 1.5) * 60);
    for (int i = 0; i < frames; ++i) {
      std::this_thread::sleep_until(due);
      due += frame;
      TextureRenderer* renderer = channel->player->GetRenderer();
      const REFERENCE_TIME start = renderer && renderer->IsFrameReady() ? renderer->FrameStartTime() : -1;
      device->ClearCalls();
      channel->SetTexture(0);
      bool copied = false;
      for (const DeviceCall& call : device->Calls())
        copied = copied || (call.kind == DeviceCallKind::CopyRects && call.result == D3D_OK);
      if (copied && start >= 0) {
        ++result.shown;
        result.lagMs.push_back(channel->GetCurrentPosition() - start / 10'000.0);
      }
      if (i > 60 && channel->GetPlaybackStatus() == MT::eStopped) break;
    }
    if (TextureRenderer* renderer = channel->player->GetRenderer()) result.droppedLate = renderer->FramesDroppedLate();
  }
  engine.DestroyChannel(channel);
  engine.GetDirectGraphics().SetDevice(nullptr);
  return result;
}

double At(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  RegisterFfmpegFilters();
  std::printf("| %-18s | %8s | %7s | %12s | %10s | %10s | %10s |\n", "clip", "pictures", "shown", "dropped late",
              "lag p50 ms", "lag p99 ms", "lag max ms");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(20, '-').c_str(), std::string(10, '-').c_str(),
              std::string(9, '-').c_str(), std::string(14, '-').c_str(), std::string(12, '-').c_str(),
              std::string(12, '-').c_str(), std::string(12, '-').c_str());
  for (const benchclips::Clip& clip : benchclips::kClips) {
    if (argc > 1 && std::string(argv[1]) != clip.name) continue;
    const std::string path = benchclips::MakeClip(clip);
    if (path.empty()) return 1;
    const Result r = Play(path, clip.seconds);
    std::printf("| %-18s | %8.0f | %7d | %12ld | %10.1f | %10.1f | %10.1f |\n", clip.name,
                clip.framesPerSecond * clip.seconds, r.shown, r.droppedLate, At(r.lagMs, 0.5), At(r.lagMs, 0.99),
                r.lagMs.empty() ? 0.0 : *std::max_element(r.lagMs.begin(), r.lagMs.end()));
    std::fflush(stdout);
  }
  return 0;
}
