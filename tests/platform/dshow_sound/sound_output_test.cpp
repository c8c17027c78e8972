// The audio renderer against a sound server of the tests' own: what reaches its null sink is
// recorded and checked.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dshow/ffmpeg/ffmpeg_filters.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/sound/audio_output.h"
#include "platform/dshow/sound/sound_renderer.h"
#include "tests/platform/dshow_ffmpeg/test_media.h"
#include "tests/platform/dshow_sound/sound_server.h"

namespace {

constexpr std::size_t kRate = SoundServer::kRecordRate;
constexpr std::size_t kWindow = kRate / 50;  // 20 ms
constexpr double kAmplitude = 0.5;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A WAV of `seconds` of a sine at `amplitude`: `low` Hz, switching to `high` Hz halfway.
std::filesystem::path Tone(int low, int high, int seconds, int channels = 1) {
  const std::string name = "tone-" + std::to_string(low) + "-" + std::to_string(high) + "-" +
                           std::to_string(channels) + ".wav";
  const std::filesystem::path path = TestMedia::Get().folder / name;
  const std::string half = std::to_string(seconds / 2.0);
  std::string expression = "0.5*sin(2*PI*if(lt(t\\," + half + ")\\," + std::to_string(low) +
                           "\\," + std::to_string(high) + ")*t)";
  std::string all = expression;
  for (int c = 1; c < channels; ++c) all += "|0";  // the tone on the first channel only
  EXPECT_TRUE(MakeWithFfmpeg("-f lavfi -i \"aevalsrc=" + all + ":s=44100:d=" +
                                 std::to_string(seconds) + (channels == 6 ? ":c=5.1" : "") +
                                 "\" -c:a pcm_s16le",
                             path));
  return path;
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFfmpegFilters();
    CoInitialize(nullptr);
    SetAudioOutputOpener({});
    if (!server.Start()) GTEST_SKIP() << "no sound server could be started: " << server.Failure();
  }
  void TearDown() override {
    for (auto& g : graphs) {
      ComPtr<IMediaControl> control = g.As<IMediaControl>(IID_IMediaControl);
      if (control) control->Stop();
    }
    graphs.clear();
    CoUninitialize();
  }

  // A graph built for the file, with what RenderFile answered in *result.
  ComPtr<IGraphBuilder> Build(const std::filesystem::path& path, HRESULT* result) {
    ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void**>(graph.put())));
    *result = graph->RenderFile(Wide(path.string()).c_str(), nullptr);
    graphs.push_back(graph);
    return graph;
  }

  // A graph RenderFile built for the file without a failure, and its audio renderer.
  void BuildWithSound(const std::filesystem::path& path, ComPtr<IGraphBuilder>* graph,
                      CSoundRenderer** renderer) {
    HRESULT built = E_FAIL;
    *graph = Build(path, &built);
    ASSERT_EQ(S_OK, built);
    *renderer = SoundRendererOf(graph->get());
    ASSERT_NE(nullptr, *renderer);
  }

  void ExpectFirstSoundSoonAfterPlay(bool cued);

  static CSoundRenderer* SoundRendererOf(IGraphBuilder* graph) {
    ComPtr<IEnumFilters> filters;
    graph->EnumFilters(filters.put());
    IBaseFilter* f = nullptr;
    CSoundRenderer* found = nullptr;
    while (filters->Next(1, &f, nullptr) == S_OK) {
      CLSID clsid{};
      f->GetClassID(&clsid);
      if (clsid == CLSID_DSoundRender && !found) found = static_cast<CSoundRenderer*>(f);
      f->Release();  // the graph holds it
    }
    return found;
  }

  // The first 20 ms window from `from` on where the frequency sounds (or, with present
  // false, where nothing louder than a whisper does), waiting for it to be recorded; npos
  // when it does not come within the recorder's deadline.
  std::size_t WaitFor(std::size_t from, double frequency, bool present = true) {
    // Bounded: 20 s of recording without it is a miss, not a wait for ever.
    for (std::size_t at = from; at < from + 20 * kRate; at += kWindow / 2) {
      if (!server.WaitForRecorded(at + kWindow)) return std::string::npos;
      const std::vector<float> w = server.Since(at);
      const bool sounding = present ? ToneLevel(w, 0, kWindow, frequency) > kAmplitude / 2
                                    : Rms(w, 0, kWindow) < 0.005;
      if (sounding) return at;
    }
    return std::string::npos;
  }

  SoundServer server;
  std::vector<ComPtr<IGraphBuilder>> graphs;
};

TEST_F(SoundTest, PlaysTheToneAtItsFrequencyAndLevelAndTheGraphRunsOnItsClock) {
  ComPtr<IGraphBuilder> graph;
  CSoundRenderer* renderer = nullptr;
  ASSERT_NO_FATAL_FAILURE(BuildWithSound(Tone(1000, 1000, 4), &graph, &renderer));
  EXPECT_NE(std::string::npos, renderer->Where().find("out")) << renderer->Where();
  ComPtr<IReferenceClock> graphClock, rendererClock;
  graph.As<IMediaFilter>(IID_IMediaFilter)->GetSyncSource(graphClock.put());
  renderer->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(rendererClock.put()));
  ASSERT_TRUE(rendererClock);
  EXPECT_EQ(rendererClock.get(), graphClock.get());

  const std::size_t mark = server.Recorded();
  ASSERT_EQ(S_FALSE, graph.As<IMediaControl>(IID_IMediaControl)->Run());
  const std::size_t heard = WaitFor(mark, 1000);
  ASSERT_NE(std::string::npos, heard);
  ASSERT_TRUE(server.WaitForRecorded(heard + kRate));
  const std::vector<float> second = server.Since(heard + kWindow);
  EXPECT_NEAR(1000, ToneFrequency(second, 0, kRate / 2), 10);
  EXPECT_NEAR(kAmplitude / std::sqrt(2.0), Rms(second, 0, kRate / 2), 0.03);
  // Nothing missing: no window of the half second falls quiet.
  EXPECT_EQ(std::string::npos, FindLevel(second, 0, kWindow, 0.2, false));
}

// The sound starts with Play, and its first frame is heard when the graph clock the pictures
// follow says it is due: the clock is taken from the sound from the first write on.
void SoundTest::ExpectFirstSoundSoonAfterPlay(bool cued) {
  SCOPED_TRACE(cued ? "cued" : "from stopped");
  HRESULT built = E_FAIL;
  ComPtr<IGraphBuilder> graph = Build(Tone(1000, 1000, 4), &built);
  ASSERT_EQ(S_OK, built);
  auto control = graph.As<IMediaControl>(IID_IMediaControl);
  auto seeking = graph.As<IMediaSeeking>(IID_IMediaSeeking);
  if (cued) {
    control->Pause();
    OAFilterState state = State_Stopped;
    ASSERT_EQ(S_OK, control->GetState(30'000, &state));
  }
  const std::size_t mark = server.Recorded();
  ASSERT_TRUE(server.WaitForRecorded(mark + kRate / 20));  // the recorder's timing settled
  const auto played = std::chrono::steady_clock::now();
  control->Run();
  const std::size_t window = WaitFor(mark, 1000);
  ASSERT_NE(std::string::npos, window);
  // The onset within the window, to a millisecond.
  const std::size_t onset =
      window + FindLevel(server.Since(window), 0, kRate / 1000, kAmplitude / 8, true);
  LONGLONG position = 0;
  ASSERT_EQ(S_OK, seeking->GetCurrentPosition(&position));
  const auto now = std::chrono::steady_clock::now();
  const auto heardAt = server.HeardAt(onset);
  control->Stop();
  const double playToSoundMs = std::chrono::duration<double, std::milli>(heardAt - played).count();
  // The stream time the clock stood at when the first frame (stream time 0) was heard.
  const double clockAtOnsetMs =
      position / 1e4 - std::chrono::duration<double, std::milli>(now - heardAt).count();
  EXPECT_LT(playToSoundMs, 150);
  EXPECT_NEAR(0, clockAtOnsetMs, 30);
}

// Cued (paused with its first frames ready before Play), as a player opening a file does.
TEST_F(SoundTest, TheFirstSoundIsHeardSoonAfterPlayAtItsTimeOnTheGraphClock) {
  ExpectFirstSoundSoonAfterPlay(true);
}

// Played straight from Stopped. Both cases once lost the first 230 ms now and then (the
// samples due at Run, rendered before the renderer knew it ran), mostly under load.
TEST_F(SoundTest, FromStoppedTheFirstSoundIsHeardSoonAfterPlay) {
  ExpectFirstSoundSoonAfterPlay(false);
}

// The output counts the times it ran dry while playing, and only those: paused, it holds its
// sound without running dry.
TEST_F(SoundTest, TheOutputCountsItsUnderruns) {
  std::string why;
  std::unique_ptr<AudioOutput> out = OpenDefaultAudioOutput({48000, 2}, &why);
  ASSERT_TRUE(out) << why;
  const std::vector<float> tenth(4800 * 2, 0.25f);
  ASSERT_TRUE(out->Write(tenth.data(), 4800));
  out->SetPaused(true);
  ASSERT_TRUE(server.WaitForRecorded(server.Recorded() + kRate / 2));
  EXPECT_EQ(0, out->Underruns());
  out->SetPaused(false);
  // A tenth of a second plays, then nothing follows it.
  ASSERT_TRUE(server.WaitForRecorded(server.Recorded() + kRate / 2));
  EXPECT_EQ(1, out->Underruns());
  EXPECT_EQ(0, OpenSilentAudioOutput({48000, 2}, nullptr)->Underruns());
}

// The output runs dry when the sound ends: the renderer does not count that as an underrun,
// neither at the end nor after playing the media again from its start.
TEST_F(SoundTest, TheSoundsEndIsNotAnUnderrun) {
  ComPtr<IGraphBuilder> graph;
  CSoundRenderer* renderer = nullptr;
  ASSERT_NO_FATAL_FAILURE(BuildWithSound(Tone(1000, 1000, 1), &graph, &renderer));
  auto control = graph.As<IMediaControl>(IID_IMediaControl);
  auto events = graph.As<IMediaEvent>(IID_IMediaEvent);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) {
      LONGLONG start = 0;
      ASSERT_EQ(S_OK, graph.As<IMediaSeeking>(IID_IMediaSeeking)
                          ->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                         AM_SEEKING_NoPositioning));
    }
    control->Run();
    LONG code = 0;
    ASSERT_EQ(S_OK, events->WaitForCompletion(30'000, &code));
    // Silent again: the output has played its last sound and run dry.
    ASSERT_NE(std::string::npos, WaitFor(server.Recorded(), 0, false));
    ASSERT_TRUE(server.WaitForRecorded(server.Recorded() + kRate / 4));
    EXPECT_EQ(0, renderer->Underruns());
  }
}

// Playing with nothing to play, as between Run and the first sound a slow decoder delivers,
// must not count as time played: the latency after the first write is what that write holds,
// or the clock taken from it starts ahead of the sound.
TEST_F(SoundTest, LatencyAfterALateFirstWriteIsWhatItHolds) {
  std::string why;
  std::unique_ptr<AudioOutput> out = OpenDefaultAudioOutput({48000, 2}, &why);
  ASSERT_TRUE(out) << why;
  out->SetPaused(false);
  ASSERT_TRUE(server.WaitForRecorded(server.Recorded() + kRate * 3 / 10));
  const std::vector<float> fifth(9600 * 2, 0.25f);
  ASSERT_TRUE(out->Write(fifth.data(), 9600));
  const std::optional<REFERENCE_TIME> latency = out->Latency();
  ASSERT_TRUE(latency);
  // And it runs down as the sound plays: a tenth of a second later, about a tenth less.
  ASSERT_TRUE(server.WaitForRecorded(server.Recorded() + kRate / 10));
  const std::optional<REFERENCE_TIME> later = out->Latency();
  ASSERT_TRUE(later);
  EXPECT_NEAR(100.0, (*latency - *later) / 1e4, 60.0);
  EXPECT_NEAR(200.0, *latency / 1e4, 60.0);
}

TEST_F(SoundTest, PauseFallsSilentAndRunResumes) {
  HRESULT built = E_FAIL;
  ComPtr<IGraphBuilder> graph = Build(Tone(1000, 1000, 6), &built);
  ASSERT_EQ(S_OK, built);
  auto control = graph.As<IMediaControl>(IID_IMediaControl);
  control->Run();
  const std::size_t heard = WaitFor(server.Recorded(), 1000);
  ASSERT_NE(std::string::npos, heard);
  control->Pause();
  const std::size_t quiet = WaitFor(server.Recorded(), 0, false);
  ASSERT_NE(std::string::npos, quiet);
  // It stays silent while paused: a third of a second more of recording.
  ASSERT_TRUE(server.WaitForRecorded(quiet + kRate / 3));
  EXPECT_LT(Rms(server.Since(quiet), 0, kRate / 3), 0.005);
  control->Run();
  EXPECT_NE(std::string::npos, WaitFor(server.Recorded(), 1000));
}

TEST_F(SoundTest, NothingFromBeforeASeekIsHeardAfterIt) {
  HRESULT built = E_FAIL;
  ComPtr<IGraphBuilder> graph = Build(Tone(440, 1500, 8), &built);
  ASSERT_EQ(S_OK, built);
  graph.As<IMediaControl>(IID_IMediaControl)->Run();
  ASSERT_NE(std::string::npos, WaitFor(server.Recorded(), 440));
  const std::size_t seekAt = server.Recorded();
  LONGLONG target = 50'000'000;
  ASSERT_EQ(S_OK, graph.As<IMediaSeeking>(IID_IMediaSeeking)
                      ->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                     AM_SEEKING_NoPositioning));
  const std::size_t after = WaitFor(seekAt, 1500);
  ASSERT_NE(std::string::npos, after);
  ASSERT_TRUE(server.WaitForRecorded(after + kRate / 2));
  const std::vector<float> tail = server.Since(after);
  // From the window after the first one that holds the new tone (which may begin with the
  // end of the old one) on.
  for (std::size_t at = kWindow; at + kWindow <= kRate / 2; at += kWindow / 2)
    EXPECT_LT(ToneLevel(tail, at, kWindow, 440), 0.05) << "at " << at;
}

TEST_F(SoundTest, TheRateKeepsThePitchFromHalfToDoubleAndIsMutedOutside) {
  HRESULT built = E_FAIL;
  ComPtr<IGraphBuilder> graph = Build(Tone(1000, 1000, 20), &built);
  ASSERT_EQ(S_OK, built);
  auto seeking = graph.As<IMediaSeeking>(IID_IMediaSeeking);
  graph.As<IMediaControl>(IID_IMediaControl)->Run();
  ASSERT_NE(std::string::npos, WaitFor(server.Recorded(), 1000));
  for (double rate : {0.5, 1.5, 2.0}) {
    SCOPED_TRACE(rate);
    ASSERT_EQ(S_OK, seeking->SetRate(rate));
    const std::size_t heard = WaitFor(server.Recorded() + kRate / 10, 1000);
    ASSERT_NE(std::string::npos, heard);
    ASSERT_TRUE(server.WaitForRecorded(heard + kRate / 2));
    // Kept within the tempo filter's seams (without it the tone would be 500 Hz or more off).
    EXPECT_NEAR(1000, ToneFrequency(server.Since(heard), kRate / 10, kRate / 4), 30);
  }
  for (double rate : {3.0, 0.25}) {
    SCOPED_TRACE(rate);
    ASSERT_EQ(S_OK, seeking->SetRate(rate));
    const std::size_t quiet = WaitFor(server.Recorded(), 0, false);
    ASSERT_NE(std::string::npos, quiet);
    ASSERT_TRUE(server.WaitForRecorded(quiet + kRate / 3));
    EXPECT_LT(Rms(server.Since(quiet), 0, kRate / 3), 0.005);
    LONGLONG position = 0;
    seeking->GetCurrentPosition(&position);
    EXPECT_GT(position, 0) << "the pictures go on";
  }
}

TEST_F(SoundTest, FiveOneIsMixedDownAndTwoGraphsPlayAtOnce) {
  HRESULT built = E_FAIL;
  ComPtr<IGraphBuilder> surround = Build(Tone(700, 700, 4, 6), &built);
  ASSERT_EQ(S_OK, built);
  ComPtr<IGraphBuilder> other = Build(Tone(1500, 1500, 4), &built);
  ASSERT_EQ(S_OK, built);
  const std::size_t mark = server.Recorded();
  surround.As<IMediaControl>(IID_IMediaControl)->Run();
  other.As<IMediaControl>(IID_IMediaControl)->Run();
  const std::size_t heard = WaitFor(mark, 1500);
  ASSERT_NE(std::string::npos, heard);
  // Each graph starts on a thread of its own, so one may start a little after the other: the
  // first quarter second from then on where both sound, within the tones' length. The front
  // left channel reaches the left side only, scaled down so that a full mix does not clip,
  // and half of that in the recording's mean.
  double surroundLevel = 0, otherLevel = 0;
  for (std::size_t at = heard; at < heard + 3 * kRate; at += kWindow) {
    ASSERT_TRUE(server.WaitForRecorded(at + kRate / 4));
    const std::vector<float> both = server.Since(at);
    surroundLevel = ToneLevel(both, 0, kRate / 4, 700);
    otherLevel = ToneLevel(both, 0, kRate / 4, 1500);
    if (surroundLevel > kAmplitude / 10 && otherLevel > kAmplitude / 2) break;
  }
  EXPECT_GT(surroundLevel, kAmplitude / 10);
  EXPECT_GT(otherLevel, kAmplitude / 2);
}

TEST_F(SoundTest, TakenOutAsTheNoSoundBuildDoesTheSoundIsNotHeardAndThePicturesPlay) {
  ComPtr<IGraphBuilder> graph;
  CSoundRenderer* renderer = nullptr;
  ASSERT_NO_FATAL_FAILURE(BuildWithSound(TestMedia::Get().lossyWithSound, &graph, &renderer));
  ComPtr<IPin> in, upstream;
  ASSERT_EQ(S_OK, renderer->FindPin(u"In", in.put()));
  ASSERT_EQ(S_OK, in->ConnectedTo(upstream.put()));
  ASSERT_EQ(S_OK, graph->Disconnect(in.get()));
  ASSERT_EQ(S_OK, graph->Disconnect(upstream.get()));
  ASSERT_EQ(S_OK, graph->RemoveFilter(renderer));
  ComPtr<IReferenceClock> clock;
  graph.As<IMediaFilter>(IID_IMediaFilter)->GetSyncSource(clock.put());
  EXPECT_TRUE(clock) << "the system clock";

  const std::size_t mark = server.Recorded();
  graph.As<IMediaControl>(IID_IMediaControl)->Run();
  LONG code = 0;
  EXPECT_EQ(S_OK, graph.As<IMediaEvent>(IID_IMediaEvent)->WaitForCompletion(30'000, &code));
  ASSERT_TRUE(server.WaitForRecorded(mark + kRate));
  const std::vector<float> played = server.Since(mark);
  EXPECT_LT(ToneLevel(played, 0, played.size(), TestMedia::kSineFrequency), 0.001);
  EXPECT_LT(Rms(played, 0, played.size()), 0.005);
}

TEST_F(SoundTest, TheServerGoingAwayLeavesTheClockRunningWithoutAStep) {
  ComPtr<IGraphBuilder> graph;
  CSoundRenderer* renderer = nullptr;
  ASSERT_NO_FATAL_FAILURE(BuildWithSound(Tone(1000, 1000, 3), &graph, &renderer));
  ComPtr<IReferenceClock> clock;
  graph.As<IMediaFilter>(IID_IMediaFilter)->GetSyncSource(clock.put());
  graph.As<IMediaControl>(IID_IMediaControl)->Run();
  ASSERT_NE(std::string::npos, WaitFor(server.Recorded(), 1000));
  server.Stop();

  // Until the end, the clock never goes back and moves at most 5 % faster than the machine.
  auto events = graph.As<IMediaEvent>(IID_IMediaEvent);
  REFERENCE_TIME last = 0;
  clock->GetTime(&last);
  auto lastSteady = std::chrono::steady_clock::now();
  const auto deadline = lastSteady + std::chrono::seconds(30);
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (code != EC_COMPLETE && std::chrono::steady_clock::now() < deadline) {
    if (events->GetEvent(&code, &p1, &p2, 2) != S_OK) code = 0;
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    const auto steady = std::chrono::steady_clock::now();
    const double passed = std::chrono::duration<double>(steady - lastSteady).count() * 1e7;
    EXPECT_GE(now, last);
    EXPECT_LE(static_cast<double>(now - last), passed * 1.05 + 20'000);
    last = now;
    lastSteady = steady;
  }
  EXPECT_EQ(EC_COMPLETE, code);
  EXPECT_EQ(1, renderer->OutputsLost());
  EXPECT_EQ(kNoSoundOutput, renderer->Where());
}

// Without a server (none started here, and the client library pointed at nowhere).
class NoSoundOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFfmpegFilters();
    CoInitialize(nullptr);
    SetAudioOutputOpener({});
    setenv("PULSE_SERVER", "unix:/nonexistent/sound-server", 1);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void**>(graph.put())));
  }
  void TearDown() override {
    graph.As<IMediaControl>(IID_IMediaControl)->Stop();
    graph.reset();
    CoUninitialize();
  }
  ComPtr<IGraphBuilder> graph;
};

TEST_F(NoSoundOutputTest, TheSoundIsLeftOutAndThePicturesPlayToTheEndOnTheSystemClock) {
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(VFW_S_PARTIAL_RENDER,
            graph->RenderFile(Wide(TestMedia::Get().lossyWithSound.string()).c_str(), nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10))
      << "nothing waits for a device";
  ComPtr<IEnumFilters> filters;
  graph->EnumFilters(filters.put());
  IBaseFilter* f = nullptr;
  while (filters->Next(1, &f, nullptr) == S_OK) {
    CLSID clsid{};
    f->GetClassID(&clsid);
    EXPECT_FALSE(clsid == CLSID_DSoundRender);
    IReferenceClock* provided = nullptr;
    EXPECT_FALSE(SUCCEEDED(f->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&provided))));
    f->Release();
  }
  ComPtr<IReferenceClock> clock;
  EXPECT_EQ(S_OK, graph.As<IMediaFilter>(IID_IMediaFilter)->GetSyncSource(clock.put()));
  graph.As<IMediaControl>(IID_IMediaControl)->Run();
  LONG code = 0;
  EXPECT_EQ(S_OK, graph.As<IMediaEvent>(IID_IMediaEvent)->WaitForCompletion(30'000, &code));
  EXPECT_EQ(EC_COMPLETE, code);
}

TEST_F(NoSoundOutputTest, SoundAloneCannotBeRendered) {
  EXPECT_EQ(VFW_E_CANNOT_RENDER, graph->RenderFile(Wide(Tone(440, 440, 1).string()).c_str(), nullptr));
}

}  // namespace
