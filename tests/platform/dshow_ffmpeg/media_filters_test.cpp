// The FFmpeg filters in the filter graph: RenderFile on generated media, pixels through the
// whole chain, seeking, http URLs, capture preview, and media that cannot be played.

#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "platform/dshow/default_renderers.h"
#include "platform/dshow/device_registry.h"
#include "platform/dshow/ffmpeg/ffmpeg_filters.h"
#include "platform/dshow/ffmpeg/media_decoder.h"
#include "platform/dshow/ffmpeg/media_demuxer.h"
#include "platform/dshow/ffmpeg/rgb24_converter.h"
#include "platform/dshow/ffmpeg/video_decoder_filter.h"
#include "platform/dshow/ffmpeg/rgb_converter_filter.h"
#include "platform/dshow/ffmpeg/audio_decoder_filter.h"
#include "platform/dshow/ffmpeg/media_splitter.h"
#include "tests/platform/dshow/manual_clock.h"
#include "platform/dshow/sound/audio_output.h"
#include "tests/platform/dshow_ffmpeg/loopback_http_server.h"
#include "tests/platform/dshow_ffmpeg/picture_renderer.h"
#include "tests/platform/dshow_ffmpeg/test_certificates.h"
#include "tests/platform/dshow_ffmpeg/test_media.h"

namespace {

using namespace ffmedia;

constexpr REFERENCE_TIME kFrame = 10'000'000 / TestMedia::kLosslessRate;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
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

struct FilterView {
  std::u16string name;
  CLSID clsid;
};

class MediaGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These graphs are not about sound: it goes nowhere, in real time.
    SetAudioOutputOpener(OpenSilentAudioOutput);
    RegisterFfmpegFilters();
    CoInitialize(nullptr);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void**>(graph.put())));
    control = graph.As<IMediaControl>(IID_IMediaControl);
    seeking = graph.As<IMediaSeeking>(IID_IMediaSeeking);
    events = graph.As<IMediaEvent>(IID_IMediaEvent);
    ASSERT_TRUE(control && seeking && events);
  }
  void TearDown() override {
    if (control) control->Stop();
    control.reset();
    seeking.reset();
    events.reset();
    graph.reset();
    CoUninitialize();
  }

  std::vector<FilterView> Filters() {
    std::vector<FilterView> out;
    ComPtr<IEnumFilters> list;
    graph->EnumFilters(list.put());
    IBaseFilter* f = nullptr;
    while (list->Next(1, &f, nullptr) == S_OK) {
      FILTER_INFO info{};
      f->QueryFilterInfo(&info);
      if (info.pGraph) info.pGraph->Release();
      CLSID clsid{};
      f->GetClassID(&clsid);
      out.push_back({info.achName, clsid});
      f->Release();
    }
    return out;
  }
  int CountClass(const CLSID& clsid) {
    int n = 0;
    for (const FilterView& f : Filters()) n += f.clsid == clsid;
    return n;
  }

  // What the media player does after RenderFile: the video renderer makes way for a
  // renderer of the test's own, connected by intelligent connect.
  PictureRenderer* ReplaceVideoRenderer() {
    ComPtr<IBaseFilter> video;
    if (graph->FindFilterByName(kVideoRendererName, video.put()) != S_OK) return nullptr;
    ComPtr<IPin> in = PinOf(video.get(), PINDIR_INPUT);
    ComPtr<IPin> upstream;
    if (in->ConnectedTo(upstream.put()) != S_OK) return nullptr;
    EXPECT_EQ(S_OK, graph->Disconnect(in.get()));
    EXPECT_EQ(S_OK, graph->Disconnect(upstream.get()));
    EXPECT_EQ(S_OK, graph->RemoveFilter(video.get()));
    auto* renderer = new PictureRenderer();
    EXPECT_EQ(S_OK, graph->AddFilter(renderer, u"Pictures"));
    if (graph->Connect(upstream.get(), PinOf(renderer, PINDIR_INPUT).get()) != S_OK) return nullptr;
    return renderer;
  }
  void RunUnthrottled() {
    ComPtr<IMediaFilter> filter = graph.As<IMediaFilter>(IID_IMediaFilter);
    ASSERT_EQ(S_OK, filter->SetSyncSource(nullptr));
  }
  bool WaitForComplete() {
    LONG code = 0;
    return events->WaitForCompletion(30000, &code) == S_OK && code == EC_COMPLETE;
  }
  // State changes and seeks return at once; this waits until the graph has carried them out.
  HRESULT Done(HRESULT asked) {
    if (FAILED(asked)) return asked;
    OAFilterState state;
    return control->GetState(30000, &state);
  }
  void SeekTo(REFERENCE_TIME time) {
    LONGLONG at = time;
    ASSERT_EQ(S_OK, Done(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                               AM_SEEKING_NoPositioning)));
  }

  // The source's own seeking: the graph's seek also waits for the renderers to show the new
  // position, which a server that stalls never lets them do.
  ComPtr<IMediaSeeking> SourceSeeking() {
    for (const FilterView& f : Filters()) {
      if (!(f.clsid == CLSID_MediaSplitter)) continue;
      ComPtr<IBaseFilter> splitter;
      if (graph->FindFilterByName(f.name.c_str(), splitter.put()) != S_OK) return {};
      return splitter.As<IMediaSeeking>(IID_IMediaSeeking);
    }
    return {};
  }
  bool WaitForStalls(const LoopbackHttpServer& server, int stalls) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.Stalled() < stalls && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return server.Stalled() >= stalls;
  }

  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaSeeking> seeking;
  ComPtr<IMediaEvent> events;
};

// Every picture of a file as FFmpeg alone decodes and converts it.
std::vector<std::vector<std::uint8_t>> DecodeDirectly(const std::string& path) {
  std::vector<std::vector<std::uint8_t>> pictures;
  Demuxer input;
  EXPECT_EQ(0, input.Open(path));
  int stream = 0;
  while (input.Stream(stream)->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) ++stream;
  Decoder decoder;
  EXPECT_EQ(0, decoder.Open(input.Stream(stream)->codecpar, input.Stream(stream)->time_base));
  Rgb24Converter converter;
  PacketPtr packet = MakePacket();
  FramePtr frame = MakeFrame();
  auto take = [&] {
    while (decoder.Receive(frame.get()) == 0) {
      std::vector<std::uint8_t> bitmap(Rgb24ImageSize(frame->width, frame->height));
      converter.Convert(*frame, bitmap.data(), bitmap.size());
      pictures.push_back(std::move(bitmap));
      av_frame_unref(frame.get());
    }
  };
  while (input.ReadPacket(packet.get()) == 0) {
    if (packet->stream_index == stream) decoder.Send(packet.get());
    av_packet_unref(packet.get());
    take();
  }
  decoder.Send(nullptr);
  take();
  return pictures;
}

// One RenderFile, unthrottled run to the end, the pictures the renderer was given.
std::vector<Picture> PlayThrough(const std::string& source) {
  ComPtr<IGraphBuilder> graph;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(graph.put())));
  if (!graph || graph->RenderFile(Wide(source).c_str(), nullptr) != S_OK) return {};
  ComPtr<IBaseFilter> video;
  if (graph->FindFilterByName(kVideoRendererName, video.put()) != S_OK) return {};
  ComPtr<IPin> in = PinOf(video.get(), PINDIR_INPUT);
  ComPtr<IPin> upstream;
  in->ConnectedTo(upstream.put());
  graph->Disconnect(in.get());
  graph->Disconnect(upstream.get());
  graph->RemoveFilter(video.get());
  auto* renderer = new PictureRenderer();
  graph->AddFilter(renderer, u"Pictures");
  if (graph->Connect(upstream.get(), PinOf(renderer, PINDIR_INPUT).get()) != S_OK) return {};
  graph.As<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(nullptr);
  ComPtr<IMediaControl> control = graph.As<IMediaControl>(IID_IMediaControl);
  ComPtr<IMediaEvent> events = graph.As<IMediaEvent>(IID_IMediaEvent);
  LONG code = 0;
  OAFilterState state;
  if (FAILED(control->Run()) || control->GetState(30000, &state) != S_OK || events->WaitForCompletion(30000, &code) != S_OK) return {};
  std::vector<Picture> pictures = renderer->Presented();
  control->Stop();
  return pictures;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Top-down packed bgr24 pictures as a bottom-up bitmap with rows padded to 4 bytes.
std::vector<std::uint8_t> BottomUp(const std::uint8_t* picture, int width, int height) {
  const int pitch = (width * 3 + 3) & ~3;
  std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(pitch) * height, 0);
  for (int row = 0; row < height; ++row)
    std::copy_n(picture + static_cast<std::size_t>(row) * width * 3, width * 3,
                bitmap.data() + static_cast<std::size_t>(height - 1 - row) * pitch);
  return bitmap;
}

struct PictureSize {
  int width, height;
};

// Every width from 1 to 130, odd heights, and a few sizes that real files have shown to
// be troublesome, as 4:2:0 FFV1 clips of two pictures, each with the ffmpeg tool's own
// conversion of the same pictures to bgr24 next to it. One ffmpeg run makes them all.
const std::vector<PictureSize>& SweepSizes() {
  static const std::vector<PictureSize> sizes = [] {
    std::vector<PictureSize> out;
    // An even height takes libswscale's vector path for 4:2:0 to RGB, an odd one its
    // general path.
    for (int width = 1; width <= 130; ++width) out.push_back({width, 6});
    for (PictureSize extra : {PictureSize{2, 2}, {7, 1}, {33, 3}, {130, 17}, {318, 7}, {318, 10},
                              {332, 6}, {854, 4}})
      out.push_back(extra);
    const std::filesystem::path folder = TestMedia::Get().folder / "sizes";
    std::filesystem::create_directories(folder);
    std::ostringstream graph, outputs;
    graph << "[0]format=yuv420p,split=" << out.size();
    for (std::size_t i = 0; i < out.size(); ++i) graph << "[s" << i << "]";
    for (std::size_t i = 0; i < out.size(); ++i) {
      graph << ";[s" << i << "]crop=" << out[i].width << ":" << out[i].height << ":0:0:exact=1,split[m" << i
            << "][c" << i << "];[c" << i << "]scale=flags=bilinear,format=bgr24[r" << i << "]";
      const std::string name = std::to_string(out[i].width) + "x" + std::to_string(out[i].height);
      outputs << " -map [m" << i << "] -c:v ffv1 '" << (folder / (name + ".mkv")).string() << "'"
              << " -map [r" << i << "] -f rawvideo '"
              << (folder / (name + ".bgr")).string() << "'";
    }
    const bool made = RunFfmpeg("-f lavfi -i testsrc2=size=856x18:rate=10:duration=0.2 "
                                "-filter_complex '" + graph.str() + "'" +
                                outputs.str());
    if (!made) out.clear();
    return out;
  }();
  return sizes;
}

TEST(PictureConversion, EverySizeArrivesPixelExactWithoutTouchingMemoryBeyondThePicture) {
  RegisterFfmpegFilters();
  CoInitialize(nullptr);
  const std::vector<PictureSize>& sizes = SweepSizes();
  ASSERT_FALSE(sizes.empty()) << "the ffmpeg tool could not make the clips";
  const std::filesystem::path folder = TestMedia::Get().folder / "sizes";
  for (const PictureSize& size : sizes) {
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> reference = ReadBytes(folder / (name + ".bgr"));
    const std::size_t pictureBytes = std::size_t{3} * size.width * size.height;
    ASSERT_EQ(2 * pictureBytes, reference.size());
    const std::vector<Picture> pictures = PlayThrough((folder / (name + ".mkv")).string());
    ASSERT_EQ(2u, pictures.size());
    for (std::size_t n = 0; n < pictures.size(); ++n)
      EXPECT_TRUE(pictures[n].bitmap ==
                  BottomUp(reference.data() + n * pictureBytes, size.width, size.height))
          << "picture " << n;
  }
  CoUninitialize();
}

// One flat YUV colour, tagged with each matrix and range, must come out as the standard
// equations of that matrix give it. The matrices put it 4 to 20 levels apart.
TEST(PictureConversion, TheStreamsColourMatrixAndRangeAreHonoured) {
  RegisterFfmpegFilters();
  CoInitialize(nullptr);
  constexpr int kWidth = 32, kHeight = 16, kY = 150, kU = 90, kV = 80;
  const std::filesystem::path raw = TestMedia::Get().folder / "flat.yuv";
  {
    std::string planes(kWidth * kHeight, static_cast<char>(kY));
    planes.append(kWidth * kHeight / 4, static_cast<char>(kU));
    planes.append(kWidth * kHeight / 4, static_cast<char>(kV));
    std::ofstream(raw, std::ios::binary).write(planes.data(), static_cast<std::streamsize>(planes.size()));
  }
  const struct {
    const char* matrix;  // as the ffmpeg tool names it
    double kr, kb;
    bool full;
  } cases[] = {{"bt709", 0.2126, 0.0722, false},    {"bt709", 0.2126, 0.0722, true},
               {"bt2020nc", 0.2627, 0.0593, false}, {"smpte170m", 0.299, 0.114, false},
               {"bt470bg", 0.299, 0.114, true}};
  for (const auto& c : cases) {
    const std::string name = std::string(c.matrix) + (c.full ? "_pc" : "_tv");
    SCOPED_TRACE(name);
    const std::filesystem::path clip = TestMedia::Get().folder / (name + ".mkv");
    ASSERT_TRUE(RunFfmpeg("-f rawvideo -pix_fmt yuv420p -s " + std::to_string(kWidth) + "x" +
                          std::to_string(kHeight) + " -r 10 -i '" + raw.string() +
                          "' -c:v ffv1 -colorspace " + c.matrix + " -color_range " +
                          (c.full ? "pc '" : "tv '") + clip.string() + "'"));
    const double y = c.full ? kY / 255.0 : (kY - 16) / 219.0;
    const double pb = (kU - 128) / (c.full ? 255.0 : 224.0);
    const double pr = (kV - 128) / (c.full ? 255.0 : 224.0);
    const double r = y + 2 * (1 - c.kr) * pr, b = y + 2 * (1 - c.kb) * pb;
    const double g = (y - c.kr * r - c.kb * b) / (1 - c.kr - c.kb);
    const std::vector<Picture> pictures = PlayThrough(clip.string());
    ASSERT_FALSE(pictures.empty());
    const std::vector<std::uint8_t>& bitmap = pictures[0].bitmap;
    ASSERT_GE(bitmap.size(), 3u);
    EXPECT_NEAR(255 * b, bitmap[0], 2);
    EXPECT_NEAR(255 * g, bitmap[1], 2);
    EXPECT_NEAR(255 * r, bitmap[2], 2);
  }
  CoUninitialize();
}

TEST_F(MediaGraphTest, RenderFileBuildsTheChainsAndDecodesEveryPictureOfALossyFileWithSound) {
  const TestMedia& media = TestMedia::Get();
  ASSERT_EQ(S_OK, graph->RenderFile(Wide(media.lossyWithSound.string()).c_str(), nullptr));
  EXPECT_EQ(1, CountClass(CLSID_MediaSplitter));
  EXPECT_EQ(1, CountClass(CLSID_VideoDecoderFilter));
  EXPECT_EQ(1, CountClass(CLSID_RgbConverterFilter));
  EXPECT_EQ(1, CountClass(CLSID_AudioDecoderFilter));
  EXPECT_EQ(1, CountClass(CLSID_DSoundRender));
  EXPECT_EQ(6u, Filters().size());
  LONGLONG duration = 0;
  EXPECT_EQ(S_OK, seeking->GetDuration(&duration));
  EXPECT_NEAR(static_cast<double>(duration), 2e7, 3e5);

  PictureRenderer* renderer = ReplaceVideoRenderer();
  ASSERT_NE(nullptr, renderer);
  RunUnthrottled();
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(WaitForComplete());
  const std::vector<Picture> presented = renderer->Presented();
  const auto expected = DecodeDirectly(media.lossyWithSound.string());
  ASSERT_EQ(std::size_t{TestMedia::kLossyFrames}, expected.size());
  ASSERT_EQ(expected.size(), presented.size());
  for (std::size_t n = 0; n < expected.size(); ++n) {
    EXPECT_TRUE(presented[n].bitmap == expected[n]) << "picture " << n;
    EXPECT_EQ(static_cast<REFERENCE_TIME>(n) * 400'000, presented[n].start);
  }
}

// Pictures no other picture refers to (the B pictures here) are not decoded while the
// renderer reports them late, and the stream still ends.
TEST_F(MediaGraphTest, WhileFarBehindTheDecoderSkipsNonReferencePicturesAndTheEndIsReached) {
  const std::filesystem::path clip = TestMedia::Get().folder / "b_pictures.avi";
  constexpr int kPictures = 60;  // I P B B P B B ...: 40 B pictures
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i testsrc=size=64x48:rate=30 -frames:v 60 -c:v mpeg4 -bf 2 -g 600", clip));
  ASSERT_EQ(S_OK, graph->RenderFile(Wide(clip.string()).c_str(), nullptr));
  PictureRenderer* renderer = ReplaceVideoRenderer();
  ASSERT_NE(nullptr, renderer);
  renderer->ControlQuality(true);
  auto* clock = new enginetest::ManualClock();
  clock->AddRef();
  ASSERT_EQ(S_OK, graph.As<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(clock));
  clock->Release();
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(renderer->WaitForPresented(1));  // the cued picture, on time
  clock->Set(100'000'000);  // 10 s: the rest of the clip is far behind
  ASSERT_TRUE(WaitForComplete());
  // The decoder hears of the lateness a few pictures in, and the B pictures decoded ahead
  // meanwhile come anyway; every I and P picture comes.
  EXPECT_GE(renderer->Judged(), 20);
  EXPECT_LT(renderer->Judged(), kPictures - 20);
  EXPECT_GE(renderer->Presented().size(), 1u);
}

TEST_F(MediaGraphTest, WithoutItsAudioRendererTheSoundStreamIsDroppedAndPicturesStillFlow) {
  const TestMedia& media = TestMedia::Get();
  ASSERT_EQ(S_OK, graph->RenderFile(Wide(media.lossyWithSound.string()).c_str(), nullptr));
  // What a silent player does: the audio renderer goes, the audio decoder stays half
  // connected, and the splitter's audio pin stops at its first refused sample.
  for (const FilterView& f : Filters()) {
    if (!(f.clsid == CLSID_DSoundRender)) continue;
    ComPtr<IBaseFilter> sound;
    ASSERT_EQ(S_OK, graph->FindFilterByName(f.name.c_str(), sound.put()));
    ComPtr<IPin> in = PinOf(sound.get(), PINDIR_INPUT);
    ComPtr<IPin> upstream;
    ASSERT_EQ(S_OK, in->ConnectedTo(upstream.put()));
    ASSERT_EQ(S_OK, graph->Disconnect(in.get()));
    ASSERT_EQ(S_OK, graph->Disconnect(upstream.get()));
    ASSERT_EQ(S_OK, graph->RemoveFilter(sound.get()));
  }
  PictureRenderer* renderer = ReplaceVideoRenderer();
  ASSERT_NE(nullptr, renderer);
  RunUnthrottled();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    renderer->Clear();
    SeekTo(0);
    ASSERT_EQ(S_OK, Done(control->Run()));
    ASSERT_TRUE(WaitForComplete());
    EXPECT_EQ(std::size_t{TestMedia::kLossyFrames}, renderer->Presented().size());
    ASSERT_EQ(S_OK, control->Stop());
  }
}

TEST_F(MediaGraphTest, LosslessPicturesArriveExactAndSeeksLandOnTheRequestedFrame) {
  const TestMedia& media = TestMedia::Get();
  ASSERT_EQ(S_OK, graph->RenderFile(Wide(media.lossless.string()).c_str(), nullptr));
  EXPECT_EQ(0, CountClass(CLSID_DSoundRender)) << "the file has no sound";
  PictureRenderer* renderer = ReplaceVideoRenderer();
  ASSERT_NE(nullptr, renderer);

  // Pause cues the first picture.
  RunUnthrottled();
  ASSERT_EQ(S_OK, Done(control->Pause()));
  ASSERT_EQ(1u, renderer->Cued().size());
  EXPECT_TRUE(renderer->Cued()[0].bitmap == media.LosslessBitmap(0));

  // Frames 17 and 23 lie between key frames (every tenth); 1.75 s is inside frame 17.
  const struct {
    REFERENCE_TIME at;
    int frame;
  } seeks[] = {{17 * kFrame, 17}, {23 * kFrame, 23}, {17 * kFrame + kFrame / 2, 17}, {0, 0}};
  for (const auto& seek : seeks) {
    SCOPED_TRACE(seek.frame);
    renderer->Clear();
    SeekTo(seek.at);
    ASSERT_EQ(1u, renderer->Cued().size());
    EXPECT_TRUE(renderer->Cued()[0].bitmap == media.LosslessBitmap(seek.frame));
  }

  // Running from a seek presents the frames from there to the end, each exactly once.
  renderer->Clear();
  SeekTo(25 * kFrame);
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(WaitForComplete());
  const std::vector<Picture> presented = renderer->Presented();
  ASSERT_EQ(5u, presented.size());
  for (int n = 0; n < 5; ++n) {
    EXPECT_TRUE(presented[n].bitmap == media.LosslessBitmap(25 + n)) << "frame " << 25 + n;
    EXPECT_EQ(n * kFrame, presented[n].start);
  }

  // At rate 2 the same pictures come stamped twice as close together.
  ASSERT_EQ(S_OK, control->Stop());
  renderer->Clear();
  ASSERT_EQ(S_OK, seeking->SetRate(2.0));
  SeekTo(20 * kFrame);
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(WaitForComplete());
  const std::vector<Picture> fast = renderer->Presented();
  ASSERT_EQ(10u, fast.size());
  for (int n = 0; n < 10; ++n) {
    EXPECT_TRUE(fast[n].bitmap == media.LosslessBitmap(20 + n)) << "frame " << 20 + n;
    EXPECT_EQ(n * kFrame / 2, fast[n].start);
  }
}

// A clip at 30 frames per second that turns sparse: pictures at 4.9, 5.0, 5.5 and 6.0 s.
// Its nominal rate puts a picture's end 40 ms after its start.
TEST_F(MediaGraphTest, ASeekIntoASparseStretchShowsThePictureShowingAtThatTime) {
  const std::filesystem::path clip = TestMedia::Get().folder / "sparse.mkv";
  ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc=size=48x32:rate=30 -frames:v 139 -vsync passthrough "
                        "-vf \"setpts='if(lt(N,135),N/30,if(eq(N,135),4.9,if(eq(N,136),5,"
                        "if(eq(N,137),5.5,6))))/TB'\" -c:v ffv1 '" + clip.string() + "'"));
  ASSERT_EQ(S_OK, graph->RenderFile(Wide(clip.string()).c_str(), nullptr));
  PictureRenderer* renderer = ReplaceVideoRenderer();
  ASSERT_NE(nullptr, renderer);
  RunUnthrottled();
  ASSERT_EQ(S_OK, Done(control->Pause()));
  const struct {
    REFERENCE_TIME at, shown;  // milliseconds
  } seeks[] = {{4966, 4900}, {5499, 5000}, {4500, 4467}, {5500, 5500}};
  for (const auto& seek : seeks) {
    SCOPED_TRACE(seek.at);
    renderer->Clear();
    SeekTo(seek.at * 10'000);
    ASSERT_EQ(1u, renderer->Cued().size());
    // Stream times count from the seek target.
    EXPECT_NEAR(static_cast<double>((seek.shown - seek.at) * 10'000),
                static_cast<double>(renderer->Cued()[0].start), 10'000);
  }
  // Played to the end from there, every picture comes once, the last one too.
  renderer->Clear();
  SeekTo(4'966 * 10'000);
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(WaitForComplete());
  std::vector<REFERENCE_TIME> starts;
  for (const Picture& picture : renderer->Presented()) starts.push_back(picture.start / 10'000);
  EXPECT_EQ((std::vector<REFERENCE_TIME>{-66, 34, 534, 1034}), starts);
}

TEST_F(MediaGraphTest, HttpUrlFromALoopbackServerPlaysLikeTheFile) {
  const TestMedia& media = TestMedia::Get();
  LoopbackHttpServer server(media.folder);
  ASSERT_EQ(S_OK, graph->RenderFile(Wide(server.Url("lossless.mkv")).c_str(), nullptr));
  PictureRenderer* renderer = ReplaceVideoRenderer();
  ASSERT_NE(nullptr, renderer);
  RunUnthrottled();
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(WaitForComplete());
  const std::vector<Picture> presented = renderer->Presented();
  ASSERT_EQ(std::size_t{TestMedia::kLosslessFrames}, presented.size());
  for (int n = 0; n < TestMedia::kLosslessFrames; ++n)
    EXPECT_TRUE(presented[n].bitmap == media.LosslessBitmap(n)) << "frame " << n;
  EXPECT_GE(server.FilesServed(), 1);
  ASSERT_EQ(S_OK, control->Stop());
}

// A server without byte ranges: every seek reopens the stream and reads forward to the target,
// and playing again from the start after the end works (a looping player does that).
TEST_F(MediaGraphTest, WithoutByteRangesSeeksReadForwardFromTheStartAndTheMediaPlaysAgain) {
  const TestMedia& media = TestMedia::Get();
  LoopbackHttpServer server(media.folder, {.ranges = false});
  ASSERT_EQ(S_OK, graph->RenderFile(Wide(server.Url("lossless.mkv")).c_str(), nullptr));
  PictureRenderer* renderer = ReplaceVideoRenderer();
  ASSERT_NE(nullptr, renderer);
  RunUnthrottled();
  ASSERT_EQ(S_OK, Done(control->Pause()));
  ASSERT_EQ(1u, renderer->Cued().size());
  EXPECT_TRUE(renderer->Cued()[0].bitmap == media.LosslessBitmap(0));
  for (int frame : {17, 23, 4}) {
    SCOPED_TRACE(frame);
    renderer->Clear();
    SeekTo(frame * kFrame);
    ASSERT_EQ(1u, renderer->Cued().size());
    EXPECT_TRUE(renderer->Cued()[0].bitmap == media.LosslessBitmap(frame));
  }
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    renderer->Clear();
    SeekTo(0);
    ASSERT_EQ(S_OK, Done(control->Run()));
    ASSERT_TRUE(WaitForComplete());
    const std::vector<Picture> presented = renderer->Presented();
    ASSERT_EQ(std::size_t{TestMedia::kLosslessFrames}, presented.size());
    for (int n = 0; n < TestMedia::kLosslessFrames; ++n)
      EXPECT_TRUE(presented[n].bitmap == media.LosslessBitmap(n)) << "frame " << n;
    ASSERT_EQ(S_OK, control->Stop());
  }
}

// An MP4 whose index follows its pictures cannot be played from a server without byte
// ranges once the pictures are too large to be read again from buffers: they went by while
// the index was read. The open says so rather than playing nothing.
TEST_F(MediaGraphTest, WithoutByteRangesAnIndexAtTheEndFailsTheOpenOrPlaysEverything) {
  const TestMedia& media = TestMedia::Get();
  const std::filesystem::path large = media.folder / "late_index.mp4";
  ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -c:v mpeg4 -q:v 1 '" +
                        large.string() + "'"));
  LoopbackHttpServer server(media.folder, {.ranges = false});
  // The small file still fits FFmpeg's read-back buffer; the large one does not.
  const struct {
    const char* name;
    bool mayPlay;
  } cases[] = {{"lossy.mp4", true}, {"late_index.mp4", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IGraphBuilder> fresh;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void**>(fresh.put())));
    graph = fresh;
    control = graph.As<IMediaControl>(IID_IMediaControl);
    events = graph.As<IMediaEvent>(IID_IMediaEvent);
    const HRESULT opened = graph->RenderFile(Wide(server.Url(c.name)).c_str(), nullptr);
    if (!c.mayPlay) {
      EXPECT_TRUE(FAILED(opened));
    }
    if (FAILED(opened)) continue;
    PictureRenderer* renderer = ReplaceVideoRenderer();
    ASSERT_NE(nullptr, renderer);
    RunUnthrottled();
    ASSERT_EQ(S_OK, Done(control->Run()));
    EXPECT_TRUE(WaitForComplete());
    EXPECT_EQ(std::size_t{TestMedia::kLossyFrames}, renderer->Presented().size());
    ASSERT_EQ(S_OK, control->Stop());
  }
}

// A server that stops sending mid-file holds a streaming thread in a network read; stopping,
// seeking and releasing the graph abort that read instead of waiting for the network
// time-out (15 s). The seek goes to the source itself: the graph's own seek also waits for
// the renderer to show the new position, which a stalled server never lets it do.
TEST_F(MediaGraphTest, AStalledServerNeitherHoldsAStopNorASeekNorTheRelease) {
  const TestMedia& media = TestMedia::Get();
  const long long size = static_cast<long long>(std::filesystem::file_size(media.lossless));
  LoopbackHttpServer server(media.folder, {.stallAt = size / 2});
  ASSERT_EQ(S_OK, graph->RenderFile(Wide(server.Url("lossless.mkv")).c_str(), nullptr));
  PictureRenderer* renderer = ReplaceVideoRenderer();
  ASSERT_NE(nullptr, renderer);
  RunUnthrottled();
  // Well under the time-out; the calls return in milliseconds.
  constexpr auto kPrompt = std::chrono::seconds(5);
  auto timed = [](auto call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - start;
  };

  ASSERT_TRUE(SUCCEEDED(control->Run()));  // S_FALSE while it cues
  ASSERT_TRUE(renderer->WaitForPresented(1));
  ASSERT_TRUE(WaitForStalls(server, 1));
  ComPtr<IMediaSeeking> source = SourceSeeking();
  ASSERT_TRUE(source);
  LONGLONG at = 25 * kFrame;
  EXPECT_LT(timed([&] {
              EXPECT_EQ(S_OK, source->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                                   AM_SEEKING_NoPositioning));
            }),
            kPrompt)
      << "seek";
  source.reset();
  // The new position is read at once, from the stalled server again.
  EXPECT_LT(timed([&] { EXPECT_EQ(S_OK, control->Stop()); }), kPrompt) << "stop";
  // Running again goes back to the network at once.
  ASSERT_TRUE(SUCCEEDED(control->Run()));  // S_FALSE while it cues
  EXPECT_LT(timed([&] {
              control.reset();
              seeking.reset();
              events.reset();
              graph.reset();
            }),
            kPrompt)
      << "release";
}

// Over https a TLS layer reports an interrupted read as an I/O error. Without byte ranges a
// seek opens the stream again; stopping while the server holds that request is a stop, not
// an error of the stream (both pins read: the one that reopens is not always the one being
// stopped).
TEST_F(MediaGraphTest, AStopWhileAnHttpsSourceReopensIsNoErrorOfTheStream) {
  const TestMedia& media = TestMedia::Get();
  const std::filesystem::path clip = media.folder / "index-first.mp4";
  ASSERT_TRUE(MakeWithFfmpeg("-i '" + media.lossyWithSound.string() + "' -c copy -movflags +faststart", clip));
  const TestCertificates certificates = TestCertificates::MakeIn(media.folder);
  const std::string trusted = TrustedCertificates();
  SetTrustedCertificates(certificates.authority.string());
  const long long size = static_cast<long long>(std::filesystem::file_size(clip));
  LoopbackHttpServer server(media.folder, {.ranges = false, .stallAt = size / 2, .tls = &certificates});
  ASSERT_EQ(S_OK, graph->RenderFile(Wide(server.Url(clip.filename().string(), "localhost")).c_str(), nullptr));
  PictureRenderer* renderer = ReplaceVideoRenderer();
  ASSERT_NE(nullptr, renderer);
  RunUnthrottled();
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  ASSERT_TRUE(renderer->WaitForPresented(1));
  ASSERT_TRUE(WaitForStalls(server, 1));
  server.Hold(clip.filename().string());
  ComPtr<IMediaSeeking> source = SourceSeeking();
  ASSERT_TRUE(source);
  LONGLONG at = 10 * kFrame;
  ASSERT_EQ(S_OK, source->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  source.reset();
  ASSERT_TRUE(server.WaitUntilHolding(1, std::chrono::seconds(30)));
  ASSERT_EQ(S_OK, Done(control->Stop()));
  LONG code = 0;
  LONG_PTR first = 0, second = 0;
  while (events->GetEvent(&code, &first, &second, 0) == S_OK) EXPECT_NE(code, EC_ERRORABORT);
  SetTrustedCertificates(trusted);
}

// A raw MPEG-1 stream has no timestamps of its own; FFmpeg guesses its length from a bit rate
// in its header, here a few milliseconds for four seconds of pictures.
TEST_F(MediaGraphTest, AnElementaryStreamLastsUntilItsRealEndNotTheBitRateGuess) {
  const std::filesystem::path clip = TestMedia::Get().folder / "raw.m1v";
  ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -c:v mpeg1video "
                        "-q:v 2 '" + clip.string() + "'"));
  ASSERT_EQ(S_OK, graph->RenderFile(Wide(clip.string()).c_str(), nullptr));
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
  EXPECT_NEAR(4e7, static_cast<double>(duration), 400'000);
  PictureRenderer* renderer = ReplaceVideoRenderer();
  ASSERT_NE(nullptr, renderer);
  RunUnthrottled();
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(WaitForComplete());
  EXPECT_EQ(100u, renderer->Presented().size());
}

TEST_F(MediaGraphTest, MissingCorruptAndTruncatedMediaFailWithAnErrorAndLeaveNoFilter) {
  const TestMedia& media = TestMedia::Get();
  LoopbackHttpServer server(media.folder);
  const struct {
    std::string source;
    HRESULT expected;
  } cases[] = {
      {media.missing.string(), VFW_E_FILE_NOT_FOUND},
      {server.Url("missing.mkv"), VFW_E_FILE_NOT_FOUND},
      {media.corrupt.string(), VFW_E_UNKNOWN_FILE_TYPE},
      {media.truncated.string(), VFW_E_UNKNOWN_FILE_TYPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ComPtr<IGraphBuilder> fresh;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void**>(fresh.put())));
    EXPECT_EQ(c.expected, fresh->RenderFile(Wide(c.source).c_str(), nullptr));
    ComPtr<IEnumFilters> left;
    fresh->EnumFilters(left.put());
    IBaseFilter* f = nullptr;
    EXPECT_EQ(S_FALSE, left->Next(1, &f, nullptr));
  }
}

TEST_F(MediaGraphTest, DamagedDataAndAMissingTailPlayWhatCanBeDecodedToTheEnd) {
  const TestMedia& media = TestMedia::Get();
  const struct {
    std::filesystem::path path;
    std::size_t most;  // pictures that can come out
  } cases[] = {{media.damaged, TestMedia::kLossyFrames},
               {media.cutShort, TestMedia::kLosslessFrames - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ComPtr<IGraphBuilder> fresh;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void**>(fresh.put())));
    graph = fresh;
    control = graph.As<IMediaControl>(IID_IMediaControl);
    events = graph.As<IMediaEvent>(IID_IMediaEvent);
    ASSERT_EQ(S_OK, graph->RenderFile(Wide(c.path.string()).c_str(), nullptr));
    PictureRenderer* renderer = ReplaceVideoRenderer();
    ASSERT_NE(nullptr, renderer);
    RunUnthrottled();
    ASSERT_EQ(S_OK, Done(control->Run()));
    EXPECT_TRUE(WaitForComplete());
    EXPECT_GT(renderer->Presented().size(), 0u);
    EXPECT_LE(renderer->Presented().size(), c.most);
    ASSERT_EQ(S_OK, control->Stop());
  }
}

TEST_F(MediaGraphTest, ReleasingTheGraphWhileBothStreamsPlayOnTheClockStopsEverything) {
  const TestMedia& media = TestMedia::Get();
  ASSERT_EQ(S_OK, graph->RenderFile(Wide(media.lossyWithSound.string()).c_str(), nullptr));
  PictureRenderer* renderer = ReplaceVideoRenderer();
  ASSERT_NE(nullptr, renderer);
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(renderer->WaitForPresented(3));
  // A seek while running, then the graph goes with frames in flight on two threads.
  SeekTo(1'000'000);
  ASSERT_TRUE(renderer->WaitForPresented(5));
  control.reset();
  seeking.reset();
  events.reset();
  graph.reset();
}

}  // namespace
