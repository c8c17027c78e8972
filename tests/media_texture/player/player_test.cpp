// The player's file and URL graphs and its playback controls, on generated media and the
// engine's real graph.

#include <cmath>
#include <memory>
#include <string>

#include "platform/dshow/default_renderers.h"
#include "tests/platform/dshow_ffmpeg/loopback_http_server.h"
#include "tests/media_texture/player/player_scene.h"

namespace {

using namespace player_scene;

using PlayerTest = Scene;

// Media length in milliseconds: frame count over frames per second, times 1000; with, say, 60
// frames at 30 per second this is 2000 ms, against which durations and positions below are
// compared.
constexpr float kLosslessMs = 1000.0f * TestMedia::kLosslessFrames / TestMedia::kLosslessRate;

TEST_F(PlayerTest, BuildsAStoppedGraphEndingInTheTextureRenderer) {
  // The end is set before any graph exists and without clamping; the build is expected to replace
  // it with the whole duration, which is checked further down.
  player->SetEndPosition(12345.0f, false);
  ASSERT_EQ(Build(TestMedia::Get().lossless), S_OK);
  EXPECT_TRUE(Messages().empty());
  TextureRenderer* renderer = player->GetRenderer();
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->videoWidth, TestMedia::kLosslessWidth);
  EXPECT_EQ(renderer->videoHeight, TestMedia::kLosslessHeight);
  EXPECT_NE(renderer->GetVideoTexture(), nullptr);
  // Duration is a float in milliseconds, so the check allows 1 ms of rounding rather than asking
  // for equality.
  EXPECT_NEAR(player->GetDuration(), kLosslessMs, 1.0f);
  EXPECT_EQ(player->GetEndPosition(), player->GetDuration()) << "the end is the whole media";
  EXPECT_TRUE(player->IsStopped());

  // Lists every filter class in the built graph, so the test can require the texture renderer and
  // forbid the system video renderer.
  const auto classes = FilterClasses(renderer);
  EXPECT_TRUE(HasClass(classes, CLSID_TextureRenderer));
  EXPECT_FALSE(HasClass(classes, CLSID_VideoRenderer)) << "the system's renderer was taken out";
  ComPtr<IBaseFilter> named;
  // Besides its class, the renderer must be findable in the graph under this exact name.
  EXPECT_EQ(renderer->Graph()->FindFilterByName(u"TEXTURERENDERER", named.put()), S_OK);
}

TEST_F(PlayerTest, AUrlIsOpenedLikeAFileAndItsFramesArriveWhole) {
  LoopbackHttpServer server(TestMedia::Get().folder);
  // The same BuildFileGraph call takes an HTTP URL from the loopback server in place of a file
  // path.
  ASSERT_EQ(player->BuildFileGraph(server.Url("lossless.mkv").c_str(), device), S_OK);
  EXPECT_NEAR(player->GetDuration(), kLosslessMs, 1.0f);
  ASSERT_EQ(player->Play(), S_OK);
  TextureRenderer* renderer = player->GetRenderer();
  // Frames come from the graph's own threads, so the test polls instead of checking once.
  ASSERT_TRUE(WaitFor([&] { return renderer->IsFrameReady(); }));
  // Any index of zero or more means the texture equals one pattern frame pixel for pixel, so no
  // frame arrived partly written.
  EXPECT_GE(LosslessFrameIn(renderer->GetVideoTexture()), 0);
  player->Teardown();  // before the server goes
  // A URL the server cannot serve fails like a missing file and, per the check below, posts no
  // message.
  EXPECT_EQ(player->BuildFileGraph(server.Url("missing.mkv").c_str(), device), E_FAIL);
  EXPECT_TRUE(Messages().empty());
  player->Teardown();
}

// A build while a graph exists is refused without touching that graph; only Teardown makes room
// for a new one.
TEST_F(PlayerTest, ASecondBuildFailsSilentlyUntilTeardown) {
  ASSERT_EQ(Build(TestMedia::Get().lossless), S_OK);
  TextureRenderer* first = player->GetRenderer();
  EXPECT_EQ(Build(TestMedia::Get().lossyWithSound), E_FAIL);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(player->GetRenderer(), first);
  player->Teardown();
  EXPECT_EQ(player->GetRenderer(), nullptr);
  // Teardown also clears the duration, not just the renderer.
  EXPECT_EQ(player->GetDuration(), 0.0f);
  ASSERT_EQ(Build(TestMedia::Get().lossyWithSound), S_OK);
  // The renderer of the new build reports the size of the new media.
  EXPECT_EQ(player->GetRenderer()->videoWidth, TestMedia::kLossyWidth);
}

TEST_F(PlayerTest, SourcesThatCannotBeRenderedFailWithoutAMessage) {
  // One slash, 300 letters and the extension: 305 characters, more than the 259 the next test
  // shows fit.
  const std::string tooLong = "/" + std::string(300, 'a') + ".mkv";
  for (const std::string& source : {TestMedia::Get().missing.string(), TestMedia::Get().corrupt.string(), tooLong}) {
    SCOPED_TRACE(source);
    // Each source fails on its own and leaves no renderer; Teardown between them keeps a failure's
    // remains from affecting the next source.
    EXPECT_EQ(player->BuildFileGraph(source.c_str(), device), E_FAIL);
    EXPECT_EQ(player->GetRenderer(), nullptr);
    player->Teardown();
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(PlayerTest, ASourceLongerThanThePathBufferIsRefusedNotCut) {
  // 259 characters fit; one more is refused before anything is built, even when its first
  // 259 characters name a file that exists.
  const std::filesystem::path folder = TestMedia::Get().folder / std::string(200, 'd');
  // A 200-character folder makes the path long enough that padding can bring it to exactly 259
  // characters.
  std::filesystem::create_directories(folder);
  std::string name = (folder / "x").string();
  // Pads the name with 'x' until it is 259 characters long; if the folder and "x" come to 230
  // characters, 29 more are added.
  name += std::string(259 - name.size(), 'x');
  ASSERT_EQ(name.size(), 259u);
  // A real, playable file at exactly 259 characters proves the limit itself is accepted.
  std::filesystem::copy_file(TestMedia::Get().lossless, name, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(player->BuildFileGraph(name.c_str(), device), S_OK);
  player->Teardown();
  // 260 characters whose first 259 name the copied file: cutting the string would open that file,
  // so E_FAIL shows the name was refused whole.
  const std::string longer = name + "x";
  EXPECT_EQ(player->BuildFileGraph(longer.c_str(), device), E_FAIL);
  EXPECT_EQ(player->GetRenderer(), nullptr);
  EXPECT_EQ(player->GetDuration(), 0.0f) << "nothing built";
  EXPECT_TRUE(Messages().empty());
}

TEST_F(PlayerTest, MediaWithoutVideoFailsAtIsFound) {
  // Audio alone builds no video path, and the player posts exactly one message, "!isFound".
  EXPECT_EQ(Build(AudioOnly()), E_FAIL);
  EXPECT_EQ(Messages(), std::vector<std::string>{"!isFound"});
  EXPECT_EQ(player->GetRenderer(), nullptr);
  player->Teardown();
  ASSERT_EQ(Build(TestMedia::Get().lossless), S_OK) << "the remains do not block a new build";
}

TEST_F(PlayerTest, NoSoundTakesTheAudioRendererOutWhereThereIsOne) {
  ASSERT_EQ(Build(TestMedia::Get().lossyWithSound), S_OK);
  // By default a clip with sound keeps an audio renderer in its graph.
  EXPECT_TRUE(HasClass(FilterClasses(player->GetRenderer()), CLSID_DSoundRender));
  player->Teardown();

  // The flag is set before the build because it shapes the graph that the build makes.
  player->SetNoSound(true);
  EXPECT_TRUE(player->GetNoSound());
  ASSERT_EQ(Build(TestMedia::Get().lossyWithSound), S_OK);
  EXPECT_FALSE(HasClass(FilterClasses(player->GetRenderer()), CLSID_DSoundRender));
  // The video still plays without its sound.
  ASSERT_EQ(player->Play(), S_OK);
  EXPECT_TRUE(WaitFor([&] { return player->GetRenderer()->IsFrameReady(); }));
  player->Teardown();

  // Silent media builds unchanged.
  ASSERT_EQ(Build(TestMedia::Get().lossless), S_OK);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(PlayerTest, PlayControlsWithoutAGraphFailAndKeepTheStatus) {
  // With no graph each control fails, and the status stays stopped as it began.
  EXPECT_EQ(player->Play(), E_FAIL);
  EXPECT_EQ(player->Pause(), E_FAIL);
  EXPECT_EQ(player->Stop(), E_FAIL);
  EXPECT_TRUE(player->IsStopped());
  player->SeekTo(1000);
  player->Update();
  // Seek and Update do nothing without a graph, so the position stays at 0.
  EXPECT_EQ(player->GetCurrentPosition(), 0.0f);
  EXPECT_EQ(player->GetRate(), 1.0f);
  player->SetRate(2.0f);
  EXPECT_EQ(player->GetRate(), 1.0f) << "no graph to ask";
}

TEST_F(PlayerTest, StartAndEndPositionsClamp) {
  // Without media the duration is 0.
  player->SetEndPosition(3000.0f, true);
  // With no media the duration is 0, so a clamped end of 3000 becomes 0.
  EXPECT_EQ(player->GetEndPosition(), 0.0f);
  // Without clamping the end takes the value as given.
  player->SetEndPosition(3000.0f, false);
  player->SetStartPosition(5000.0f, true);
  // A clamped start is held to the end set just above, so 5000 becomes 3000.
  EXPECT_EQ(player->GetStartPosition(), 3000.0f);
  player->SetStartPosition(5000.0f, false);
  // Unclamped, the start may lie past the end.
  EXPECT_EQ(player->GetStartPosition(), 5000.0f);

  ASSERT_EQ(Build(TestMedia::Get().lossless), S_OK);
  player->SetEndPosition(1000.0f, true);
  EXPECT_EQ(player->GetEndPosition(), 1000.0f);
  // Twice the length is clamped back to the duration.
  player->SetEndPosition(kLosslessMs * 2, true);
  EXPECT_EQ(player->GetEndPosition(), player->GetDuration());
}

TEST_F(PlayerTest, SeekToClampsToTheDurationAndRewinds) {
  ASSERT_EQ(Build(TestMedia::Get().lossless), S_OK);
  player->SeekTo(1500);
  EXPECT_NEAR(player->GetCurrentPosition(), 1500.0f, 0.5f);
  player->SeekTo(1000000);
  EXPECT_EQ(player->GetCurrentPosition(), player->GetDuration());
  // The largest 32-bit value clamps to the duration like any other position beyond it.
  player->SeekTo(0xFFFFFFFFul);
  EXPECT_EQ(player->GetCurrentPosition(), player->GetDuration());
  player->SeekTo(0);
  EXPECT_EQ(player->GetCurrentPosition(), 0.0f);
}

TEST_F(PlayerTest, PlayShowsFramesFromTheStartPosition) {
  ASSERT_EQ(Build(TestMedia::Get().lossless), S_OK);
  // 2000 ms lies inside the media, so clamping leaves it at 2000.
  player->SetStartPosition(2000.0f, true);
  ASSERT_EQ(player->Play(), S_OK);
  EXPECT_TRUE(player->IsPlaying());
  TextureRenderer* renderer = player->GetRenderer();
  ASSERT_TRUE(WaitFor([&] { return renderer->IsFrameReady(); }));
  const int frame = LosslessFrameIn(renderer->GetVideoTexture());
  EXPECT_GE(frame, 20) << "the first frame shown is at the start position or later";

  ASSERT_EQ(player->Pause(), S_OK);
  EXPECT_TRUE(player->IsPaused());
  ASSERT_EQ(player->Stop(), S_OK);
  EXPECT_TRUE(player->IsStopped());
}

TEST_F(PlayerTest, AFrameFromBeforeASeekIsNeverShownAfterIt) {
  ASSERT_EQ(Build(TestMedia::Get().lossless), S_OK);
  TextureRenderer* renderer = player->GetRenderer();
  // Pausing a built graph cues its first frame, which waits in the renderer without being taken.
  ASSERT_EQ(player->Pause(), S_OK);
  ASSERT_TRUE(WaitFor([&] { return renderer->IsFrameReady(); }));  // frame 0, not taken
  EXPECT_EQ(LosslessFrameIn(renderer->GetVideoTexture()), 0);
  player->SeekTo(2000);
  ASSERT_TRUE(WaitFor([&] { return renderer->IsFrameReady(); }));
  // The expected index is 2000 ms times frames per second over 1000; at 25 frames per second that
  // is frame 50.
  EXPECT_EQ(LosslessFrameIn(renderer->GetVideoTexture()), 2000 * TestMedia::kLosslessRate / 1000)
      << "the frame waiting before the seek was dropped";
}

TEST_F(PlayerTest, ALoopingStillImageIsShownAndNotSeekedAgainAtEveryUpdate) {
  // A PNG and a JPEG large enough for FFmpeg to read it as a one-picture image sequence.
  for (const char* name : {"still.png", "still.jpg"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path still = TestMedia::Get().folder / name;
    // Writes a single 320x240 test picture; the quotes keep a path with spaces as one argument.
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc2=size=320x240 -frames:v 1 '" + still.string() + "'"));
    ASSERT_EQ(Build(still), S_OK);
    TextureRenderer* renderer = player->GetRenderer();
    player->SetLooping(true);
    ASSERT_EQ(player->Play(), S_OK);
    // Update is called inside the wait so the player's end and loop handling runs while the
    // picture arrives.
    ASSERT_TRUE(WaitFor([&] {
      player->Update();
      return renderer->IsFrameReady();
    }));
    // Every Update is at the end of a picture that has no length; a seek there would make the
    // waiting frame stale each time, and the picture would never be taken.
    for (int i = 0; i < 50; ++i) {
      player->Update();
      ASSERT_TRUE(renderer->IsFrameReady()) << "update " << i;
    }
    EXPECT_TRUE(player->IsPlaying());
    player->Teardown();
  }
}

TEST_F(PlayerTest, ControlsReturnWhileTheGraphWaitsForAServerThatStalled) {
  // The server sends the header and then nothing: the graph's thread waits, the player not.
  const std::filesystem::path& clip = TestMedia::Get().lossless;
  auto server = std::make_unique<LoopbackHttpServer>(
      clip.parent_path(),
      LoopbackHttpServer::Behaviour{false, static_cast<long long>(std::filesystem::file_size(clip) / 2)});
  ASSERT_EQ(player->BuildFileGraph(server->Url(clip.filename().string()).c_str(), device), S_OK);
  // Timing starts after the build, so only the controls below are measured.
  const auto begin = std::chrono::steady_clock::now();
  player->SetLooping(true);
  EXPECT_EQ(player->Play(), S_OK);
  for (int i = 0; i < 20; ++i) player->Update();
  player->SeekTo(1500);
  // The position reads back as requested even though the stalled graph has not moved.
  EXPECT_NEAR(player->GetCurrentPosition(), 1500.0f, 0.5f);
  EXPECT_EQ(player->Pause(), S_OK);
  player->SetRate(2.0f);
  EXPECT_EQ(player->Stop(), S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5))
      << "a generous bound: every call above records a request and returns";
  server.reset();  // ends the reads the graph's thread waits in
  player->Teardown();
}

TEST_F(PlayerTest, ANegativeStartPositionPlaysFromTheEnd) {
  ASSERT_EQ(Build(TestMedia::Get().lossless), S_OK);
  // Unclamped, a negative start plays from the end, so right after Play the position equals the
  // duration.
  player->SetStartPosition(-5.0f, false);
  ASSERT_EQ(player->Play(), S_OK);
  EXPECT_EQ(player->GetCurrentPosition(), player->GetDuration());
}

// The end test of Update on a paused graph, where the position stays where it was put.
TEST_F(PlayerTest, UpdateAtTheEndPositionLoopsOrStops) {
  ASSERT_EQ(Build(TestMedia::Get().lossless), S_OK);
  ASSERT_EQ(player->Pause(), S_OK);
  // The start, 1200, lies past the end, 1000, which is allowed without clamping.
  player->SetStartPosition(1200.0f, false);
  player->SetEndPosition(1000.0f, false);
  player->SeekTo(1000);
  // Position 1000 has reached the end of 1000, and looping, on by default, seeks back to the start
  // at 1200.
  player->Update();  // at the end: back to the start
  EXPECT_NEAR(player->GetCurrentPosition(), 1200.0f, 0.5f);
  EXPECT_TRUE(player->IsPaused());

  player->SetEndPosition(2000.0f, false);
  player->Update();  // before the end: nothing
  EXPECT_NEAR(player->GetCurrentPosition(), 1200.0f, 0.5f);

  player->SetLooping(false);
  EXPECT_FALSE(player->GetLooping());
  // 2500 is past the end of 2000 and looping is off, so the next Update stops the graph.
  player->SeekTo(2500);
  player->Update();
  EXPECT_TRUE(player->IsStopped());
}

TEST_F(PlayerTest, AtDoubleRateTheMediaEndsAndStopsWithoutLooping) {
  ASSERT_EQ(Build(TestMedia::Get().lossless), S_OK);
  player->SetLooping(false);
  // At twice the rate the media runs out in half the time, and Update notices the end.
  player->SetRate(2.0f);
  ASSERT_EQ(player->Play(), S_OK);
  EXPECT_EQ(player->GetRate(), 2.0f);
  EXPECT_TRUE(WaitFor([&] {
    player->Update();
    return player->IsStopped();
  }));
}

TEST_F(PlayerTest, AtTheEndOfTheMediaLoopingStartsAgain) {
  ASSERT_EQ(Build(TestMedia::Get().lossless), S_OK);
  player->SetRate(2.0f);
  ASSERT_EQ(player->Play(), S_OK);
  float latest = 0.0f;
  bool reachedEnd = false;
  EXPECT_TRUE(WaitFor([&] {
    player->Update();
    const float position = player->GetCurrentPosition();
    // The wait passes only after the position has gone past 80% of the length and then dropped
    // below 50%; for 3000 ms, above 2400 and then below 1500, which is a wrap back to the start.
    if (position > kLosslessMs * 0.8f) reachedEnd = true;
    latest = position;
    return reachedEnd && position < kLosslessMs * 0.5f;
  })) << "last position " << latest;
  EXPECT_TRUE(player->IsPlaying());
}

TEST_F(PlayerTest, GetPinFindsTheFirstPinOfADirection) {
  ASSERT_EQ(Build(TestMedia::Get().lossless), S_OK);
  IBaseFilter* renderer = player->GetRenderer();
  ComPtr<IPin> in = ComPtr<IPin>::Adopt(player->GetPin(renderer, PINDIR_INPUT));
  ASSERT_TRUE(in);
  PIN_INFO info;
  in->QueryPinInfo(&info);
  // QueryPinInfo returns the owning filter with a reference the caller must release.
  info.pFilter->Release();
  EXPECT_EQ(std::u16string(info.achName), u"In");
  // The texture renderer has no output pin, so the lookup yields nullptr.
  EXPECT_EQ(player->GetPin(renderer, PINDIR_OUTPUT), nullptr);
}

TEST(PlayerMessages, GoToTheEngineCurrentAtConstructionAndNowhereWithoutAnOwner) {
  // Without the fixture the setup is done by hand: sound goes nowhere, then a device, then the
  // engine.
  SetAudioOutputOpener(OpenSilentAudioOutput);  // the sound is rendered, into nothing
  SoftwareDevice* device = CreateSoftwareDevice({});
  // The engine must exist before the player is constructed, since messages go to the engine
  // current at construction.
  HxEngine engine;  // current from here on
  engine.errorMessage.SetEcho(false);
  {
    MediaGraphPlayer player;
    EXPECT_EQ(player.BuildFileGraph(AudioOnly().string().c_str(), device), E_FAIL);
    EXPECT_EQ(engine.errorMessage.Received(), std::vector<std::string>{"!isFound"});
    player.Teardown();
    // With the owner cleared, the same failure posts nothing, so the count stays at one.
    player.SetOwner(nullptr);
    EXPECT_EQ(player.BuildFileGraph(AudioOnly().string().c_str(), device), E_FAIL);
    EXPECT_EQ(engine.errorMessage.Received().size(), 1u) << "no owner, no message";
  }
  // The device is released only after the player's scope has ended, the same order as the
  // fixture's destructor.
  device->Release();
}

}  // namespace
