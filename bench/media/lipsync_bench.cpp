// Lip sync through the media texture, as a host drawing 60 frames a second sees it and a
// listener hears it, against a private sound server whose null sink is recorded.
//
// Per clip (a white flash and a 1 kHz click at every whole second): the offset from the host
// time a flash reaches the channel texture (SetTexture's copy turns white) to the time its
// click reaches the sink (its recorded frame, placed on the steady clock), positive when the
// sound comes late; beside it the audio renderer's own figure (how far the sound is ahead of
// the clock the pictures follow) and a peer player's own A/V figure on the same clip.
// Then five seeks, each just before a click the output already holds: clicks from before a
// seek heard after it. Then, on a steady tone: Play to the first recorded sound, Pause to silence, and the gaps
// (2 ms or more of silence) heard while it played, beside the underruns the output reports.
//
//   bench_media_lipsync [seconds, 60 when not given]
//   bench_media_lipsync --endurance [seconds, 600 when not given]
// The second plays only the steady tone at 1080p60, for the underruns and gaps of a long run.
// The clips are made once per length in the build tree.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/media/bench_clips.h"
#include "frame/type_guids.h"
#include "host/hx_engine.h"
#include "media_texture/kv_dx8_media_texture.h"
#include "media_texture/media_graph_player.h"
#include "platform/d3d8/software_device.h"
#include "platform/dshow/ffmpeg/ffmpeg_filters.h"
#include "platform/dshow/sound/sound_renderer.h"
#include "tests/platform/dshow_sound/sound_server.h"

namespace {

using MT = Kv_DX8_MediaTexture;
using Clock = std::chrono::steady_clock;

constexpr float kClickLevel = 0.2f;   // the click's peak is 0.8; AAC's pre-echo stays well below
constexpr float kToneLevel = 0.05f;   // the tone's peak is 0.5
constexpr std::size_t kGapFrames = SoundServer::kRecordRate / 500;  // 2 ms

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double median = 0, p99 = 0, max = 0;
};

// Max is the largest magnitude, with its sign.
Stats Summarise(std::vector<double> values) {
  Stats s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.median = values[values.size() / 2];
  std::vector<double> magnitude(values.size());
  std::transform(values.begin(), values.end(), magnitude.begin(), [](double v) { return std::fabs(v); });
  std::sort(magnitude.begin(), magnitude.end());
  s.p99 = magnitude[std::min(magnitude.size() - 1, static_cast<std::size_t>(0.99 * magnitude.size()))];
  s.max = std::fabs(values.front()) > std::fabs(values.back()) ? values.front() : values.back();
  return s;
}

// A clip of `seconds` with the flash and the click at every whole second, or a steady tone.
std::string MakeClip(const char* size, int rate, double seconds, bool tone) {
  const int length = static_cast<int>(std::ceil(seconds));
  const std::string name = std::string(tone ? "tone_" : "lipsync_") + size + "_" + std::to_string(rate) + "_" +
                           std::to_string(length) + "s.mp4";
  const std::string video = tone ? "color=c=gray:s=" + std::string(size) + ":r=" + std::to_string(rate) + ":d=" +
                                       std::to_string(length)
                                 : "color=c=black:s=" + std::string(size) + ":r=" + std::to_string(rate) + ":d=" +
                                       std::to_string(length) +
                                       ",drawbox=c=white:t=fill:enable='lt(mod(t,1),0.05)'";
  const std::string audio = std::string("aevalsrc='") +
                            (tone ? "0.5*sin(2*PI*1000*t)" : "0.8*sin(2*PI*1000*t)*lt(mod(t,1),0.03)") +
                            "':s=48000:d=" + std::to_string(length);
  const std::string arguments = "-f lavfi -i \"" + video + "\" -f lavfi -i \"" + audio +
                                "\" -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -g " +
                                std::to_string(rate) + " -c:a aac -b:a 128k -shortest";
  return benchclips::MakeClip({name.c_str(), arguments.c_str(), static_cast<double>(rate), seconds});
}

// Whether the middle row of the channel texture is mostly white.
bool MiddleIsWhite(IDirect3DTexture8* texture) {
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT locked;
  if (!texture || texture->GetLevelDesc(0, &desc) != D3D_OK ||
      texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
    return false;
  const std::size_t bytes = desc.Width * (desc.Format == D3DFMT_R8G8B8 ? 3u : 4u);
  const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + (desc.Height / 2) * locked.Pitch;
  unsigned long sum = 0;
  for (std::size_t i = 0; i < bytes; ++i) sum += row[i];
  texture->UnlockRect(0);
  return bytes && sum / bytes > 128;
}

// The channel of a host drawing at 60 frames a second, on a software device.
struct Host {
  SoftwareDevice* device = CreateSoftwareDevice({});
  HxEngine engine{{}, {}};
  MT* channel = nullptr;

  explicit Host(const std::string& file, bool playLoad) {
    engine.errorMessage.SetEcho(false);
    engine.GetDirectGraphics().SetDevice(device);
    channel = static_cast<MT*>(engine.CreateChannel(MakeGuid(type_guids::kMediaTexture)));
    channel->SetMediaType(MT::eMediaFile);
    channel->SetLoopingEnabled(false);
    channel->SetPlayLoad(playLoad);
    std::string text = file;
    if (!channel->LoadTextureFromFile(text.data())) std::fprintf(stderr, "could not open %s\n", file.c_str());
    channel->SetEndPosition(1e9f);
  }
  ~Host() {
    engine.DestroyChannel(channel);
    engine.GetDirectGraphics().SetDevice(nullptr);
  }
  // One host frame's SetTexture; true when it copied a new picture.
  bool Draw() {
    device->ClearCalls();
    channel->SetTexture(0);
    for (const DeviceCall& call : device->Calls())
      if (call.kind == DeviceCallKind::CopyRects && call.result == D3D_OK) return true;
    return false;
  }
};

// Runs `frames` host frames at 60 a second, calling `each(i)` after every SetTexture; stops
// early when `each` returns false.
template <typename Each>
void Drive(Host& host, int frames, Each each) {
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  auto due = Clock::now();
  for (int i = 0; i < frames; ++i) {
    std::this_thread::sleep_until(due);
    due += period;
    if (!each(i, host.Draw())) break;
  }
}

// Where a click starts: a sample louder than `level` after `quiet` frames that were not.
std::vector<std::size_t> Onsets(const std::vector<float>& frames, float level, std::size_t quiet) {
  std::vector<std::size_t> onsets;
  std::size_t quietRun = quiet;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (std::fabs(frames[i]) > level) {
      if (quietRun >= quiet) onsets.push_back(i);
      quietRun = 0;
    } else {
      ++quietRun;
    }
  }
  return onsets;
}

// Waits until what the sink heard by now was recorded, then returns it from `from` on.
std::vector<float> RecordedSince(SoundServer& server, std::size_t from) {
  server.WaitForRecorded(server.Recorded() + SoundServer::kRecordRate / 2);
  return server.Since(from);
}

struct SyncResult {
  int flashes = 0, clicks = 0;
  std::vector<double> offsetsMs;
  std::vector<int> offsetSeconds;  // the flash's second in the clip, per offset
  std::vector<double> rendererAheadMs;
  int underruns = 0;  // the output's own count, read while playing (the end's running dry is not one)
  // The graph clock when a flash reached the texture, less the flash's time in the clip.
  std::vector<double> textureLagMs;
};

SyncResult PlayLipSync(SoundServer& server, const std::string& file, double seconds) {
  SyncResult result;
  const std::size_t from = server.Recorded();
  std::vector<Clock::time_point> flashes;
  {
    Host host(file, true);
    bool white = false;
    Drive(host, static_cast<int>((seconds + 1.5) * 60), [&](int i, bool copied) {
      if (copied) {
        const bool now = MiddleIsWhite(host.channel->GetTexture());
        if (now && !white) {
          flashes.push_back(Clock::now());
          const double position = host.channel->GetCurrentPosition();
          result.textureLagMs.push_back(position - std::round(position / 1000) * 1000);
        }
        white = now;
      }
      if (i % 60 == 30)
        for (const SoundReport& report : CSoundRenderer::Reports())
          if (report.ahead) {
            result.rendererAheadMs.push_back(*report.ahead / 10'000.0);
            result.underruns = std::max(result.underruns, report.underruns);
          }
      return i < 60 || host.channel->GetPlaybackStatus() != MT::eStopped;
    });
  }
  const std::vector<float> recorded = RecordedSince(server, from);
  std::vector<Clock::time_point> clicks;
  for (std::size_t onset : Onsets(recorded, kClickLevel, SoundServer::kRecordRate / 4))
    clicks.push_back(server.HeardAt(from + onset));
  result.flashes = static_cast<int>(flashes.size());
  result.clicks = static_cast<int>(clicks.size());
  // Each flash with the click nearest to it, within half a second. The first flash is at Play
  // and measures the start, not the sync.
  for (std::size_t f = 1; f < flashes.size(); ++f) {
    double best = 1e9;
    for (const Clock::time_point& click : clicks) {
      const double offset = Ms(click - flashes[f]);
      if (std::fabs(offset) < std::fabs(best)) best = offset;
    }
    if (std::fabs(best) < 500) {
      result.offsetsMs.push_back(best);
      result.offsetSeconds.push_back(static_cast<int>(f));
    }
  }
  return result;
}

struct PeerResult {
  bool ran = false;
  std::vector<double> avMs;
  int clicks = 0;
};

// The same clip through ffplay, video to SDL's dummy driver, sound to the same server; its
// own A/V figure from its status line, after the first second.
PeerResult PlayPeer(SoundServer& server, const std::string& file, double seconds) {
  PeerResult result;
  const std::size_t from = server.Recorded();
  const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=pulseaudio ffplay -hide_banner "
                              "-autoexit -loglevel info -t " + std::to_string(seconds) + " '" + file + "' </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\r' && c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    double at = 0, av = 0;
    const std::size_t mark = line.find("A-V:");
    if (mark != std::string::npos && std::sscanf(line.c_str(), "%lf", &at) == 1 &&
        std::sscanf(line.c_str() + mark + 4, "%lf", &av) == 1 && at >= 1.0) {
      result.avMs.push_back(av * 1000);
    }
    line.clear();
  }
  result.ran = pclose(pipe) == 0;
  result.clicks = static_cast<int>(Onsets(RecordedSince(server, from), kClickLevel, SoundServer::kRecordRate / 4).size());
  return result;
}

struct ControlResult {
  double playToSoundMs = NAN, pauseToSilenceMs = NAN;
  double playToClockMs = NAN;  // from Play to the graph clock's start, the rest is the sound's way out
  int gaps = 0;
  double longestGapMs = 0;
  int underruns = 0;  // the output's own count, read just before Pause
  double playedSeconds = 0;
};

// A steady tone: Play half a second in, Pause a second before its end.
ControlResult PlayControls(SoundServer& server, const std::string& file, double seconds) {
  ControlResult result;
  const std::size_t from = server.Recorded();
  Clock::time_point play{}, pause{};
  const int pauseFrame = static_cast<int>((seconds - 1) * 60);
  {
    Host host(file, false);
    Drive(host, pauseFrame + 60, [&](int i, bool) {
      if (i > 30 && std::isnan(result.playToClockMs) && host.channel->GetCurrentPosition() > 0)
        result.playToClockMs = Ms(Clock::now() - play) - host.channel->GetCurrentPosition();
      if (i == 30) {
        play = Clock::now();
        host.channel->StartPlayback();
      } else if (i == pauseFrame) {
        for (const SoundReport& report : CSoundRenderer::Reports())
          result.underruns = std::max(result.underruns, report.underruns);
        pause = Clock::now();
        host.channel->PausePlayback();
      }
      return true;
    });
  }
  const std::vector<float> recorded = RecordedSince(server, from);
  std::size_t first = recorded.size(), last = 0;
  for (std::size_t i = 0; i < recorded.size(); ++i)
    if (std::fabs(recorded[i]) > kToneLevel) {
      first = std::min(first, i);
      last = i;
    }
  if (first >= recorded.size()) return result;
  result.playToSoundMs = Ms(server.HeardAt(from + first) - play);
  result.pauseToSilenceMs = Ms(server.HeardAt(from + last + 1) - pause);
  result.playedSeconds = static_cast<double>(last - first) / SoundServer::kRecordRate;
  std::size_t run = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (std::fabs(recorded[i]) > kToneLevel) {
      if (run >= kGapFrames) {
        ++result.gaps;
        result.longestGapMs = std::max(result.longestGapMs, 1000.0 * run / SoundServer::kRecordRate);
      }
      run = 0;
    } else {
      ++run;
    }
  }
  return result;
}

struct SeekResult {
  int seeks = 0;
  int staleClicks = 0;  // clicks heard within 450 ms after a seek: sound from before it
  int nextClicks = 0;   // clicks 450 to 1000 ms after a seek: the first after its target
};

// Seeks 150 ms before a click (written to the output by then, not yet heard) to half a second
// before another, five times: a click within 450 ms after a seek is sound from before it.
SeekResult PlaySeeks(SoundServer& server, const std::string& file, double seconds) {
  SeekResult result;
  const std::size_t from = server.Recorded();
  std::vector<Clock::time_point> seeks;
  {
    Host host(file, true);
    Clock::time_point last = Clock::now();
    Drive(host, static_cast<int>(12 * 60), [&](int, bool) {
      const double position = host.channel->GetCurrentPosition();
      const double inSecond = std::fmod(position, 1000);
      if (position > 1500 && inSecond > 830 && inSecond < 880 && Clock::now() - last > std::chrono::seconds(1)) {
        double target = std::floor(position / 1000) * 1000 + 4500;
        if (target > (seconds - 1.5) * 1000) target = 1500;
        last = Clock::now();
        seeks.push_back(last);
        host.channel->SeekToPosition(static_cast<unsigned long>(target));
      }
      return seeks.size() < 5 || Clock::now() - last < std::chrono::seconds(1);
    });
  }
  const std::vector<float> recorded = RecordedSince(server, from);
  result.seeks = static_cast<int>(seeks.size());
  for (std::size_t onset : Onsets(recorded, kClickLevel, SoundServer::kRecordRate / 4)) {
    const Clock::time_point click = server.HeardAt(from + onset);
    for (const Clock::time_point& seek : seeks)
      if (click > seek && click - seek < std::chrono::milliseconds(450))
        ++result.staleClicks;
      else if (click > seek && click - seek < std::chrono::milliseconds(1000))
        ++result.nextClicks;
  }
  return result;
}

void PrintControls(const ControlResult& c) {
  std::printf("\nSteady tone, 1080p60, %.1f s played: Play to sound %.1f ms (the graph clock started %.1f ms after "
              "Play), Pause to silence %.1f ms, gaps of 2 ms or more: %d (longest %.1f ms), underruns the output "
              "reported: %d\n",
              c.playedSeconds, c.playToSoundMs, c.playToClockMs, c.pauseToSilenceMs, c.gaps, c.longestGapMs,
              c.underruns);
}

}  // namespace

int main(int argc, char** argv) {
  const bool endurance = argc > 1 && std::string(argv[1]) == "--endurance";
  const int secondsArg = endurance ? 2 : 1;
  const double seconds = argc > secondsArg ? std::atof(argv[secondsArg]) : endurance ? 600 : 60;
  if (seconds < 3) {
    std::fprintf(stderr, "usage: bench_media_lipsync [--endurance] [seconds, at least 3]\n");
    return 2;
  }
  RegisterFfmpegFilters();
  SoundServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "no sound server: %s\n", server.Failure().c_str());
    return 1;
  }
  // The recording's first seconds after the server starts do not keep pace with the steady
  // clock (seen: two seconds missing, so Play to sound read 1.4 s and the first two clicks
  // were not found): record three seconds before playing.
  server.WaitForRecorded(server.Recorded() + 3 * SoundServer::kRecordRate);
  if (endurance) {
    const std::string tone = MakeClip("1920x1080", 60, seconds, true);
    if (tone.empty()) return 1;
    PrintControls(PlayControls(server, tone, seconds));
    return 0;
  }
  struct Case {
    const char* title;
    const char* size;
    int rate;
  };
  const Case cases[] = {{"1080p60", "1920x1080", 60}, {"720p30", "1280x720", 30}};
  std::vector<std::string> files;
  for (const Case& c : cases) files.push_back(MakeClip(c.size, c.rate, seconds, false));
  const std::string tone = MakeClip("1920x1080", 60, seconds, true);
  if (tone.empty() || std::count(files.begin(), files.end(), std::string()) > 0) return 1;

  std::printf("\nLip sync over %.0f s: offset from a flash reaching the texture to its click reaching the sink, ms "
              "(positive: sound late)\n",
              seconds);
  std::printf("| %-7s | %-22s | %7s | %6s | %8s | %8s | %8s |\n", "clip", "player", "flashes", "clicks", "p50 ms",
              "p99 ms", "max ms");
  std::printf("|---------|------------------------|---------|--------|----------|----------|----------|\n");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const SyncResult ours = PlayLipSync(server, files[i], seconds);
    const Stats s = Summarise(ours.offsetsMs);
    std::printf("| %-7s | %-22s | %7d | %6d | %8.1f | %8.1f | %8.1f |\n", cases[i].title, "media texture",
                ours.flashes, ours.clicks, s.median, s.p99, s.max);
    // The first few flashes beyond one frame, by their second in the clip.
    std::string outliers;
    int beyond = 0;
    for (std::size_t k = 0; k < ours.offsetsMs.size(); ++k)
      if (std::fabs(ours.offsetsMs[k]) > 1000.0 / 60 && ++beyond <= 6) {
        char item[32];
        std::snprintf(item, sizeof item, " %ds:%.0f", ours.offsetSeconds[k], ours.offsetsMs[k]);
        outliers.append(item);
      }
    if (beyond) std::printf("|         | %d beyond one frame:%s%s |\n", beyond, outliers.c_str(), beyond > 6 ? " ..." : "");
    const Stats lag = Summarise(ours.textureLagMs);
    std::printf("| %-7s | %-22s | %7s | %6s | %8.1f | %8.1f | %8.1f |\n", cases[i].title, "flash's texture lag", "",
                "", lag.median, lag.p99, lag.max);
    const Stats own = Summarise(ours.rendererAheadMs);
    std::printf("| %-7s | %-22s | %7s | %6s | %8.1f | %8.1f | %8.1f |\n", cases[i].title, "its renderer's own", "",
                "", own.median, own.p99, own.max);
    std::printf("|         | underruns the output reported: %d |\n", ours.underruns);
    std::fflush(stdout);
    const PeerResult peer = PlayPeer(server, files[i], seconds);
    const Stats p = Summarise(peer.avMs);
    if (!peer.ran && peer.avMs.empty())
      std::printf("| %-7s | %-22s | did not run |\n", cases[i].title, "ffplay, own A-V");
    else
      std::printf("| %-7s | %-22s | %7s | %6d | %8.1f | %8.1f | %8.1f |\n", cases[i].title, "ffplay, own A-V", "",
                  peer.clicks, p.median, p.p99, p.max);
    std::fflush(stdout);
  }

  const SeekResult seek = PlaySeeks(server, files[0], seconds);
  std::printf("\nSeeks at 1080p60 just before a click: %d, clicks from before a seek heard after it: %d, the first "
              "click after the target heard after %d of them\n",
              seek.seeks, seek.staleClicks, seek.nextClicks);
  PrintControls(PlayControls(server, tone, seconds));
  return 0;
}
