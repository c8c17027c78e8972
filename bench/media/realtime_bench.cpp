// Playback at real time through the media texture, as a host drawing 60 frames a second sees
// it: per clip, the pictures that reached the channel texture against those the clip holds,
// the pictures the renderer dropped for coming late or because the host had not taken the
// one before, and the lag from the clock to the
// texture (the graph's position when SetTexture copies a picture, less that picture's start
// time) at the median, the 99th percentile and at most. Right after each clip, a peer player
// (ffplay, no window, no sound) plays the same file and its own count of dropped pictures
// (the last "fd=" of its status line) is printed beside ours.
//
//   bench_media_realtime [--seconds N] [clip name]
// The clips are those of bench_media_decode (a name plays only that one, "h264_2160p60.mp4"),
// made once in the build tree; with --seconds, the same clips made N seconds long
// ("h264_2160p60_12s.mp4").

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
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
  long notTaken = 0;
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
    std::set<REFERENCE_TIME> shownStarts;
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
      // The first picture can reach the texture twice: once cued at load, again after the
      // seek to the start that playing begins with.
      if (copied && start >= 0 && shownStarts.insert(start).second) {
        ++result.shown;
        result.lagMs.push_back(channel->GetCurrentPosition() - start / 10'000.0);
      }
      if (i > 60 && channel->GetPlaybackStatus() == MT::eStopped) break;
    }
    if (TextureRenderer* renderer = channel->player->GetRenderer()) {
      result.droppedLate = renderer->FramesDroppedLate();
      result.notTaken = renderer->FramesNotTaken();
    }
  }
  engine.DestroyChannel(channel);
  engine.GetDirectGraphics().SetDevice(nullptr);
  return result;
}

// The peer player's dropped pictures for the file, -1 when it did not run. Its status line is
// rewritten with carriage returns on its error output; the last "fd=" counts every picture it
// dropped, early or late.
long PeerDropped(const std::string& file) {
  if (std::string(CORVANE_FFPLAY_TOOL).empty()) return -1;
  const std::string command = std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ") + CORVANE_FFPLAY_TOOL +
                              " -hide_banner -loglevel error -stats -autoexit -an '" + file + "' 2>&1 </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  if (pclose(pipe) != 0) return -1;
  const std::size_t at = output.rfind("fd=");
  return at == std::string::npos ? -1 : std::strtol(output.c_str() + at + 3, nullptr, 10);
}

double At(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 0;  // the clips' own lengths
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (arg.starts_with("-")) {
      std::fprintf(stderr, "usage: bench_media_realtime [--seconds N] [clip name]\n");
      return 2;
    } else {
      only = arg;
    }
  }
  if (seconds < 0 || seconds > 600) {
    std::fprintf(stderr, "--seconds: 1 to 600, or 0 for the clips' own lengths\n");
    return 2;
  }
  if (!only.empty() && std::none_of(std::begin(benchclips::kClips), std::end(benchclips::kClips),
                                     [&](const benchclips::Clip& c) { return only == c.name; })) {
    std::fprintf(stderr, "no clip named %s; the clips:", only.c_str());
    for (const benchclips::Clip& c : benchclips::kClips) std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  RegisterFfmpegFilters();
  std::printf("| %-18s | %8s | %7s | %12s | %9s | %10s | %10s | %10s | %12s |\n", "clip", "pictures", "shown",
              "dropped late", "not taken", "lag p50 ms", "lag p99 ms", "lag max ms", "peer dropped");
  std::string rule = "|";
  for (int width : {20, 10, 9, 14, 11, 12, 12, 12, 14}) rule += std::string(width, '-') + "|";
  std::printf("%s\n", rule.c_str());
  for (const benchclips::Clip& shortClip : benchclips::kClips) {
    if (!only.empty() && only != shortClip.name) continue;
    const std::optional<benchclips::LengthenedClip> lengthened =
        seconds > 0 ? std::make_optional<benchclips::LengthenedClip>(shortClip, seconds) : std::nullopt;
    const benchclips::Clip& clip = lengthened ? lengthened->clip : shortClip;
    const std::string path = benchclips::MakeClip(clip);
    if (path.empty()) return 1;
    const Result r = Play(path, clip.seconds);
    const long peer = PeerDropped(path);
    std::printf("| %-18s | %8.0f | %7d | %12ld | %9ld | %10.1f | %10.1f | %10.1f | %12s |\n", clip.name,
                clip.framesPerSecond * clip.seconds, r.shown, r.droppedLate, r.notTaken, At(r.lagMs, 0.5),
                At(r.lagMs, 0.99), r.lagMs.empty() ? 0.0 : *std::max_element(r.lagMs.begin(), r.lagMs.end()),
                peer < 0 ? "-" : std::to_string(peer).c_str());
    std::fflush(stdout);
  }
  return 0;
}
