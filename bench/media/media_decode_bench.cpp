// Un-throttled decoding to a texture through the filter graph (splitter, video decoder,
// colour converter, a renderer that copies each picture into 32-bit texture memory as the
// texture renderer does) against FFmpeg alone decoding and converting the same file to
// bgr24, alternating in one run, on each of six clips (H.264 1080p60, 2160p30 and 2160p60,
// HEVC 2160p30, VP9 1080p30, AV1 1080p30).
//
//   bench_media_decode [file [graph|reference]]
// The clips are made once with the ffmpeg tool in the build tree when no file is given;
// naming one side runs only that side, once, for profiling.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/utsname.h>
#include <thread>

#include "bench/media/bench_clips.h"
#include "bench/media/reference_decode.h"
#include "platform/dshow/base/renderer.h"
#include "platform/dshow/default_renderers.h"
#include "media_texture/frame_conversion.h"
#include "platform/dshow/ffmpeg/ffmpeg_filters.h"

namespace {

// Measures how fast a file decodes through the filter graph into texture-sized memory, against the
// reference decode of the same file. GraphDecode lets the graph build itself from the file, swaps
// its video renderer for NullRgbRenderer and takes away the clock, so pictures are converted as
// fast as they are decoded. Compare alternates the reference and the graph kRounds times on one
// file. It keeps each side's fastest wall time and, separately, its least CPU time, then prints
// both rows. main runs one side once for profiling, or compares a given file, or compares each
// built-in clip.
constexpr int kRounds = 3;

constexpr CLSID CLSID_NullRgbRenderer{
    0x9B2E4A70, 0x13C6, 0x4F8B, {0xA5, 0x7D, 0x40, 0xE1, 0x2C, 0x9F, 0x86, 0x3B}};

// Takes 24-bit RGB and copies each picture into 32-bit texture memory, as the texture
// renderer does; counts what it was given.
class NullRgbRenderer : public CBaseVideoRenderer {
 public:
  NullRgbRenderer() : CBaseVideoRenderer(CLSID_NullRgbRenderer, "texture copy renderer", nullptr, nullptr) {}
  // Only RGB24 video with a video-info format is accepted, so the Connect in GraphDecode fails,
  // and the run with it, unless both sides agree on RGB24.
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt->majortype == MEDIATYPE_Video && mt->subtype == MEDIASUBTYPE_RGB24 && mt->VideoInfo()
               ? S_OK
               : E_FAIL;
  }
  // A negative biHeight marks a top-down picture, hence the abs. The buffer holds one 32-bit word
  // per pixel: 1920x1080 gives 2,073,600 words.
  HRESULT SetMediaType(const CMediaType* mt) override {
    width_ = mt->VideoInfo()->bmiHeader.biWidth;
    height_ = std::abs(mt->VideoInfo()->bmiHeader.biHeight);
    texture_.assign(static_cast<std::size_t>(width_) * height_, 0);
    return S_OK;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* bits = nullptr;
    sample->GetPointer(&bits);
    // Each 24-bit source row is padded to a multiple of 4 bytes: width 1918 gives 5754 bytes,
    // rounded up to 5756. Destination rows are exactly width*4 bytes.
    ConvertBgr24BottomUpToBgra32(bits, (width_ * 3 + 3) & ~3, width_, height_,
                                 reinterpret_cast<std::uint8_t*>(texture_.data()), width_ * 4);
    return S_OK;
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint32_t> texture_;
};

// Returns the first pin of the given direction, or an empty pointer. Adopt takes over the
// reference Next handed out, so each skipped pin is released when the loop moves on.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.put());
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    auto held = ComPtr<IPin>::Adopt(pin);
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    if (d == direction) return held;
  }
  return {};
}

DecodeRun GraphDecode(const std::string& path) {
  DecodeRun run;
  // Timing starts before the graph exists, so building and connecting it count towards the graph's
  // seconds.
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  ComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(graph.put()))))
    return run;
  const std::u16string url(path.begin(), path.end());
  if (graph->RenderFile(url.c_str(), nullptr) != S_OK) return run;
  ComPtr<IBaseFilter> video;
  // The default video renderer is found by name. Its input is disconnected on both ends and the
  // upstream pin is kept, to be reconnected to the replacement.
  if (graph->FindFilterByName(kVideoRendererName, video.put()) != S_OK) return run;
  ComPtr<IPin> in = FirstPin(video.get(), PINDIR_INPUT);
  ComPtr<IPin> upstream;
  in->ConnectedTo(upstream.put());
  graph->Disconnect(in.get());
  graph->Disconnect(upstream.get());
  graph->RemoveFilter(video.get());
  auto* renderer = new NullRgbRenderer();
  // held keeps a reference for the rest of the function, so renderer can still be read for
  // FramesRendered after the run.
  ComPtr<IBaseFilter> held(renderer);
  graph->AddFilter(renderer, u"Null Renderer");
  if (graph->Connect(upstream.get(), FirstPin(renderer, PINDIR_INPUT).get()) != S_OK) return run;
  // With no sync source, samples are rendered as soon as they arrive rather than at their times,
  // which makes the run un-throttled.
  graph.As<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(nullptr);
  auto control = graph.As<IMediaControl>(IID_IMediaControl);
  auto events = graph.As<IMediaEvent>(IID_IMediaEvent);
  if (FAILED(control->Run())) return run;
  LONG code = 0;
  // Waits at most 600000 ms. The run counts as ok only when the graph reports EC_COMPLETE.
  run.ok = events->WaitForCompletion(600000, &code) == S_OK && code == EC_COMPLETE;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = ProcessCpuSeconds() - cpuStart;
  run.frames = static_cast<int>(renderer->FramesRendered());
  control->Stop();
  return run;
}

// Each ratio is this run against the reference, so the reference row always reads 1.00x. For
// example, 300 frames in 2 s against the reference's 300 in 1.5 s gives 150/200 = 0.75x.
void Print(const char* name, const DecodeRun& run, const DecodeRun& reference) {
  const double fps = run.frames / run.seconds;
  const double perCpu = run.frames / run.cpuSeconds;
  std::printf("| %-34s | %6d | %7.2f | %7.1f | %5.2fx | %7.2f | %7.1f | %5.2fx |\n", name,
              run.frames, run.seconds, fps, fps / (reference.frames / reference.seconds),
              run.cpuSeconds, perCpu, perCpu / (reference.frames / reference.cpuSeconds));
}

// Alternates the two sides on one file; false when either fails.
bool Compare(const std::string& path, const char* title) {
  DecodeRun bestReference, bestGraph;
  for (int round = 0; round < kRounds; ++round) {
    const DecodeRun reference = ReferenceDecode(path);
    const DecodeRun graph = GraphDecode(path);
    // Any failure, or a frame count that differs from the reference, ends the clip at once, with
    // nothing printed to the table.
    if (!reference.ok || !graph.ok || reference.frames != graph.frames) {
      std::fprintf(stderr, "%s: decode failed: reference %d frames, graph %d frames\n", title, reference.frames,
                   graph.frames);
      return false;
    }
    auto better = [](const DecodeRun& a, const DecodeRun& b) { return a.seconds < b.seconds; };
    if (round == 0 || better(reference, bestReference)) bestReference = reference;
    if (round == 0 || better(graph, bestGraph)) bestGraph = graph;
    // The least CPU time is kept apart from the fastest round, so a row may pair wall and CPU
    // figures from different rounds.
    bestReference.cpuSeconds = std::min(bestReference.cpuSeconds, reference.cpuSeconds);
    bestGraph.cpuSeconds = std::min(bestGraph.cpuSeconds, graph.cpuSeconds);
  }
  std::printf("| %-34s | %6s | %7s | %7s | %6s | %7s | %7s | %6s |\n", title, "frames", "seconds", "fps", "ratio",
              "CPU s", "fps/CPU", "ratio");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(8, '-').c_str(),
              std::string(9, '-').c_str(), std::string(9, '-').c_str(), std::string(8, '-').c_str(),
              std::string(9, '-').c_str(), std::string(9, '-').c_str(), std::string(8, '-').c_str());
  Print("FFmpeg alone (libraries, bgr24)", bestReference, bestReference);
  Print("filter graph to texture memory", bestGraph, bestReference);
  std::printf("\n");
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterFfmpegFilters();
  CoInitialize(nullptr);
  if (argc > 2) {
    const std::string side = argv[2];
    // Any second argument other than "graph" runs the reference side.
    const DecodeRun run = side == "graph" ? GraphDecode(argv[1]) : ReferenceDecode(argv[1]);
    std::printf("%s: %d frames in %.2f s (%.2f s of CPU), %.1f fps\n", side.c_str(), run.frames,
                run.seconds, run.cpuSeconds, run.frames / run.seconds);
    CoUninitialize();
    return run.ok ? 0 : 1;
  }
  utsname machine{};
  uname(&machine);
  std::printf("%s %s, %u hardware threads; best of %d alternating rounds per clip (wall clock and\n"
              "CPU time of all threads of the process, each side's least)\n\n",
              machine.sysname, machine.machine, std::thread::hardware_concurrency(), kRounds);
  bool ok = true;
  if (argc > 1) {
    ok = Compare(argv[1], argv[1]);
  } else {
    for (const benchclips::Clip& clip : benchclips::kClips) {
      const std::string path = benchclips::MakeClip(clip);
      // Compare runs even after an earlier clip has failed, because ok is the last operand. A clip
      // that could not be made skips only its own comparison.
      ok = !path.empty() && Compare(path, clip.name) && ok;
    }
  }
  CoUninitialize();
  return ok ? 0 : 1;
}
