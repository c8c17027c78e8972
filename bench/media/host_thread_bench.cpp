// How long the host thread spends in the media texture's calls, per playback state: SetTexture
// and every control call of the channel, one frame at a time as a host draws, with the
// distribution (p50, p99, max) of each in wall-clock microseconds. Wall time is what a frame
// loses, whether the call computes or waits. SetTexture calls that copy a new frame (one
// surface copy on the device, a memory copy on the software device) are counted apart from
// those that only bind the texture. The "waits" column counts calls during which the thread
// blocked (a voluntary context switch: a lock or condition it waited for), as opposed to being
// preempted, which on a loaded machine makes the maxima.
//
//   bench_media_host_thread [frames per state] [clip file]
// The media is made once with the ffmpeg tool in the build tree. The last line times an open
// against a server that accepts and never answers. Given a clip (a 4K one, one with sound),
// only the states that play a file are measured, on that clip.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/type_guids.h"
#include "host/hx_engine.h"
#include "media_texture/kv_dx8_media_texture.h"
#include "media_texture/media_graph_player.h"
#include "media_texture/texture_renderer.h"
#include "platform/d3d8/software_device.h"
#include "platform/dshow/ffmpeg/ffmpeg_filters.h"
#include "tests/platform/dshow_ffmpeg/loopback_http_server.h"

namespace fs = std::filesystem;
using MT = Kv_DX8_MediaTexture;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path kFolder = CORVANE_BENCH_MEDIA_DIR;

fs::path Make(const std::string& name, const std::string& arguments) {
  const fs::path path = kFolder / name;
  if (fs::exists(path)) return path;
  fs::create_directories(kFolder);
  const std::string command = std::string(CORVANE_FFMPEG_TOOL) + " -loglevel error -y " + arguments + " '" +
                              path.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "could not make %s\n", name.c_str());
    std::exit(1);
  }
  return path;
}

struct Media {
  fs::path hd = Make("host_720p.mp4",
                     "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=2 -c:v libx264 -preset veryfast -g 25 "
                     "-pix_fmt yuv420p");
  fs::path uhd = Make("host_2160p.mp4",
                      "-f lavfi -i testsrc2=size=3840x2160:rate=25:duration=2 -c:v libx264 -preset ultrafast "
                      "-g 25 -pix_fmt yuv420p");
  fs::path still = Make("host_still.png", "-f lavfi -i testsrc2=size=1280x720 -frames:v 1");
  // Its index first, so that the first half of the file (all a stalled server sends) opens.
  fs::path streamed = Make("host_720p_streamed.mp4",
                           "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=2 -c:v libx264 -preset veryfast "
                           "-g 25 -pix_fmt yuv420p -movflags +faststart");
};

class Samples {
 public:
  template <class Call>
  void Time(Call call) {
    rusage before, after;
    getrusage(RUSAGE_THREAD, &before);
    const auto begin = Clock::now();
    call();
    const auto end = Clock::now();
    getrusage(RUSAGE_THREAD, &after);
    micros_.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    if (after.ru_nvcsw != before.ru_nvcsw) ++waits_;
  }
  void Print(const char* state, const char* what) {
    if (micros_.empty()) return;
    std::sort(micros_.begin(), micros_.end());
    auto at = [&](double q) { return micros_[std::min(micros_.size() - 1, std::size_t(q * micros_.size()))]; };
    std::printf("%-26s %-11s %7zu %9.1f %9.1f %9.1f %6d\n", state, what, micros_.size(), at(0.5), at(0.99),
                micros_.back(), waits_);
  }

 private:
  std::vector<double> micros_;
  int waits_ = 0;
};

// A host: engine, software device and one media texture channel.
struct Host {
  Host() : device(CreateSoftwareDevice({})), engine({}, {}) {
    RegisterFfmpegFilters();
    engine.errorMessage.SetEcho(false);
    engine.GetDirectGraphics().SetDevice(device);
    channel = static_cast<MT*>(engine.CreateChannel(MakeGuid(type_guids::kMediaTexture)));
  }
  ~Host() {
    engine.DestroyChannel(channel);
    engine.GetDirectGraphics().SetDevice(nullptr);
  }
  bool Open(const std::string& source, MT::eMediaType type = MT::eMediaFile) {
    channel->SetMediaType(type);
    std::string text = source;
    return channel->LoadTextureFromFile(text.data());
  }
  SoftwareDevice* device;
  HxEngine engine;
  MT* channel = nullptr;
};

// Draws frames paced like a host (one every few milliseconds), timing SetTexture and the
// control calls a host makes; perFrame is the state's own control call, timed with them.
void Measure(const char* state, Host& host, int frames, const std::function<void(MT*, int)>& perFrame) {
  Samples setTexture, copying, controls;
  MT* c = host.channel;
  for (int i = 0; i < frames; ++i) {
    TextureRenderer* renderer = c->player->GetRenderer();
    const bool frame = renderer && renderer->IsFrameReady();
    (frame ? copying : setTexture).Time([&] { c->SetTexture(0); });
    controls.Time([&] { (void)c->GetCurrentPosition(); });
    controls.Time([&] { (void)c->GetPlaybackStatus(); });
    controls.Time([&] { (void)c->GetDuration(); });
    controls.Time([&] { c->SetLoopingEnabled(c->GetIsLoopingEnabled()); });
    controls.Time([&] { c->SetPlaybackRate(c->GetPlaybackRate()); });
    if (perFrame) controls.Time([&] { perFrame(c, i); });
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
  setTexture.Print(state, "SetTexture");
  copying.Print(state, "+ copy");
  controls.Print(state, "controls");
}

}  // namespace

// The states that play a file, on a clip given by the user: its length sets the loop point and
// the place the ended state seeks to.
void MeasureClip(const fs::path& clip, int frames) {
  auto label = [&](const char* state) { return std::string(state) + " " + clip.filename().string(); };
  auto open = [&](Host& h) {
    if (!h.Open(clip.string())) {
      std::fprintf(stderr, "could not open %s\n", clip.c_str());
      std::exit(1);
    }
    return static_cast<unsigned long>(h.channel->GetDuration());
  };
  {
    Host h;
    open(h);
    h.channel->SetLoopingEnabled(false);
    h.channel->SetEndPosition(1e9f);
    Measure(label("playing").c_str(), h, frames, nullptr);
  }
  {
    Host h;
    const unsigned long length = open(h);
    h.channel->SetStartPosition(0);
    h.channel->SetEndPosition(static_cast<float>(std::min(500ul, length)));
    Measure(label("looping").c_str(), h, frames, nullptr);
  }
  {
    Host h;
    const unsigned long length = open(h);
    h.channel->SetLoopingEnabled(false);
    h.channel->SeekToPosition(length > 100 ? length - 100 : 0);
    Measure(label("ended").c_str(), h, frames, [](MT* c, int) { c->StopPlayback(); });
  }
  {
    Host h;
    open(h);
    h.channel->PausePlayback();
    Measure(label("paused").c_str(), h, frames, [](MT* c, int) { c->PausePlayback(); });
  }
  {
    Host h;
    const unsigned long length = std::max(1ul, open(h));
    Measure(label("seeking").c_str(), h, frames,
            [length](MT* c, int i) { c->SeekToPosition(static_cast<unsigned long>(i * 373ul % length)); });
  }
  {
    Host h;
    open(h);
    Measure(label("rate changes").c_str(), h, frames, [](MT* c, int i) { c->SetPlaybackRate(i % 2 ? 2.0f : 1.0f); });
  }
}

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
  std::printf("%-26s %-11s %7s %9s %9s %9s %6s\n", "state", "calls", "count", "p50 us", "p99 us", "max us",
              "waits");
  if (argc > 2) {
    MeasureClip(argv[2], frames);
    return 0;
  }
  const Media media;

  {
    Host h;
    h.Open(media.hd.string());
    h.channel->SetLoopingEnabled(false);
    h.channel->SetEndPosition(1e9f);
    Measure("playing 720p", h, frames, nullptr);
  }
  {
    Host h;
    h.Open(media.hd.string());
    h.channel->SetStartPosition(0);
    h.channel->SetEndPosition(500);  // a loop point every half second
    Measure("looping 720p", h, frames, nullptr);
  }
  {
    Host h;
    h.Open(media.uhd.string());
    h.channel->SetEndPosition(500);
    Measure("looping 2160p", h, frames, nullptr);
  }
  {
    Host h;
    h.Open(media.hd.string());
    h.channel->SetLoopingEnabled(false);
    h.channel->SeekToPosition(1900);
    Measure("ended 720p", h, frames, [](MT* c, int) { c->StopPlayback(); });
  }
  {
    Host h;
    h.Open(media.hd.string());
    h.channel->PausePlayback();
    Measure("paused 720p", h, frames, [](MT* c, int) { c->PausePlayback(); });
  }
  {
    Host h;
    h.Open(media.hd.string());
    Measure("seeking 720p", h, frames, [](MT* c, int i) { c->SeekToPosition(static_cast<unsigned long>(i * 373 % 2000)); });
  }
  {
    Host h;
    h.Open(media.hd.string());
    Measure("rate changes 720p", h, frames, [](MT* c, int i) { c->SetPlaybackRate(i % 2 ? 2.0f : 1.0f); });
  }
  {
    Host h;
    h.Open(media.still.string());
    Measure("still image, looping", h, frames, nullptr);
  }
  {
    // The server sends half the file and then nothing: playback runs dry, loops and seeks
    // wait on the network on the graph's thread.
    auto server = std::make_unique<LoopbackHttpServer>(
        media.streamed.parent_path(),
        LoopbackHttpServer::Behaviour{false, static_cast<long long>(fs::file_size(media.streamed) / 2)});
    auto h = std::make_unique<Host>();
    if (!h->Open(server->Url(media.streamed.filename().string()), MT::eMediaURL)) std::printf("(the stalled server's stream did not open)\n");
    h->channel->SetEndPosition(1500);
    Measure("stalled server 720p", *h, frames, [](MT* c, int i) {
      if (i % 50 == 0) c->SeekToPosition(200);
    });
    server.reset();  // ends the reads the graph still waits in
  }
  {
    LoopbackHttpServer dead(media.hd.parent_path(), LoopbackHttpServer::Behaviour{false, -1, false});
    Host h;
    const auto begin = Clock::now();
    const bool opened = h.Open(dead.Url(media.hd.filename().string()), MT::eMediaURL);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    Measure("dead server (closed)", h, frames / 4, [](MT* c, int) { c->StartPlayback(); });
    std::printf("open against a server that never answers: %s after %.1f s\n", opened ? "opened" : "gave up",
                seconds);
  }
  return 0;
}
