/*
 * Tests the filter graph manager end to end, using test sources, a converter and recording
 * renderers: connecting and removing filters, intelligent connect and RenderFile, choosing the
 * clock, pause, run, seek, rate, late-picture dropping, the renderer's wait for a take, and the
 * event queue. The fixture creates a graph and takes its control, seeking and event interfaces
 * from it. Helpers build source-to-renderer chains, and Done turns the graph's asynchronous state
 * changes into final results. Audio goes to a silent output, so graphs with sound still run on a
 * real clock. TearDown releases every interface before the graph, unregisters filters and checks
 * that none outlived the graph.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/dshow/default_renderers.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/filter_registry.h"
#include "platform/dshow/sound/audio_output.h"
#include "tests/platform/dshow/test_filters.h"

using namespace enginetest;

namespace {

// Walks the filter's pins and returns the index-th pin of the given direction; index counts down
// only on matching pins, and an empty pointer comes back when there are too few.
ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction, int index = 0) {
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.put());
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    // Adopting each pin from Next releases every pin that is not returned.
    auto held = ComPtr<IPin>::Adopt(pin);
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    if (d == direction && index-- == 0) return held;
  }
  return {};
}

struct FilterView {
  // Snapshot of one graph member's name and class id, copied out so that no interface is held.
  std::u16string name;
  CLSID clsid;
};

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These graphs are not about sound: it goes nowhere, in real time.
    SetAudioOutputOpener(OpenSilentAudioOutput);
    CoInitialize(nullptr);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void**>(graph.put())));
    control = graph.As<IMediaControl>(IID_IMediaControl);
    seeking = graph.As<IMediaSeeking>(IID_IMediaSeeking);
    events = graph.As<IMediaEvent>(IID_IMediaEvent);
    // All three interfaces come from the one graph object; a missing one stops the test before any
    // helper uses it.
    ASSERT_TRUE(control && seeking && events);
  }
  void TearDown() override {
    // Interfaces are dropped before the graph so that the graph's last reference really goes, and
    // before COM shuts down and live filters are counted.
    control.reset();
    seeking.reset();
    events.reset();
    graph.reset();
    for (int cookie : cookies) UnregisterFilter(cookie);
    CoUninitialize();
    EXPECT_EQ(0, liveFilters.load()) << "a filter outlived its graph";
  }

  FrameSource* AddSource(const SourceSpec& spec = {}) {
    auto* source = new FrameSource(spec);
    // A duplicate name is changed rather than refused, so S_OK is expected for every source added.
    EXPECT_EQ(S_OK, graph->AddFilter(source, u"Source"));
    return source;
  }
  RecordingRenderer* AddRenderer() {
    auto* renderer = new RecordingRenderer();
    EXPECT_EQ(S_OK, graph->AddFilter(renderer, u"Recorder"));
    return renderer;
  }
  // A source connected straight to a recording renderer.
  RecordingRenderer* BuildChain(const SourceSpec& spec = {}) {
    FrameSource* source = AddSource(spec);
    RecordingRenderer* renderer = AddRenderer();
    // Connect negotiates directly or through a registered converter, and any failure is reported
    // at the call site.
    EXPECT_EQ(S_OK, graph->Connect(PinOf(source, PINDIR_OUTPUT).get(),
                                   PinOf(renderer, PINDIR_INPUT).get()));
    return renderer;
  }
  std::vector<FilterView> Filters() {
    std::vector<FilterView> out;
    ComPtr<IEnumFilters> list;
    graph->EnumFilters(list.put());
    IBaseFilter* f = nullptr;
    while (list->Next(1, &f, nullptr) == S_OK) {
      FILTER_INFO info{};
      f->QueryFilterInfo(&info);
      // QueryFilterInfo returns the graph with a reference, and Next returns the filter with one,
      // so both are released after use.
      if (info.pGraph) info.pGraph->Release();
      CLSID clsid{};
      f->GetClassID(&clsid);
      out.push_back({info.achName, clsid});
      f->Release();
    }
    return out;
  }
  bool HasFilter(const std::u16string& name) {
    for (auto& f : Filters())
      if (f.name == name) return true;
    return false;
  }
  // State changes and seeks return at once (S_FALSE while the graph's thread carries them
  // out); this waits until they are done and the renderers cued.
  HRESULT Done(HRESULT asked) {
    // A refused call passes straight through; otherwise the 20 s wait turns S_FALSE into the final
    // outcome, such as S_OK or VFW_S_CANT_CUE.
    if (FAILED(asked)) return asked;
    OAFilterState state;
    return control->GetState(20000, &state);
  }
  // Takes events until EC_COMPLETE, with a generous deadline.
  bool WaitForComplete() {
    LONG code = 0;
    // A timeout or any other event code counts as failure.
    return events->WaitForCompletion(20000, &code) == S_OK && code == EC_COMPLETE;
  }
  void RegisterConverter() {
    // The cookie is recorded so that TearDown unregisters the converter even when an assertion
    // ends the test early.
    cookies.push_back(RegisterTransformFilter(u"Test Converter", CLSID_TestConverter, MERIT_NORMAL,
                                              TestConverter::Create));
  }

  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaSeeking> seeking;
  ComPtr<IMediaEvent> events;
  std::vector<int> cookies;
};

// --- building -------------------------------------------------------------------------------

TEST_F(GraphTest, ConnectsDisconnectsRemovesAndAddsFilters) {
  FrameSource* source = AddSource();
  RecordingRenderer* renderer = AddRenderer();
  auto out = PinOf(source, PINDIR_OUTPUT);
  auto in = PinOf(renderer, PINDIR_INPUT);

  // Pins given input first are refused, and connecting an already connected pair is refused after
  // that.
  EXPECT_EQ(VFW_E_INVALID_DIRECTION, graph->Connect(in.get(), out.get()));
  ASSERT_EQ(S_OK, graph->Connect(out.get(), in.get()));
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, graph->Connect(out.get(), in.get()));

  ComPtr<IPin> peer;
  ASSERT_EQ(S_OK, in->ConnectedTo(peer.put()));
  EXPECT_EQ(out.get(), peer.get());
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(S_OK, in->ConnectionMediaType(&mt));
  // RGB24 is what the default source offers, so a direct connection needs no converter.
  EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_RGB24);
  FreeMediaType(mt);
  // Negotiation must set the renderer's type exactly once, not once per type it tried.
  EXPECT_EQ(1, renderer->SetMediaTypeCalls());

  PIN_INFO info{};
  ASSERT_EQ(S_OK, in->QueryPinInfo(&info));
  EXPECT_EQ(std::u16string(u"In"), std::u16string(info.achName));
  EXPECT_EQ(static_cast<IBaseFilter*>(renderer), info.pFilter);
  info.pFilter->Release();
  ComPtr<IPin> found;
  EXPECT_EQ(S_OK, renderer->FindPin(u"In", found.put()));
  EXPECT_EQ(VFW_E_NOT_FOUND, renderer->FindPin(u"Out", found.put()));

  // The way a player swaps renderers: both sides disconnected, the old one removed.
  EXPECT_EQ(S_OK, in->Disconnect());
  EXPECT_EQ(S_OK, out->Disconnect());
  // Disconnecting an already free pin returns S_FALSE, not an error.
  EXPECT_EQ(S_FALSE, out->Disconnect());
  EXPECT_EQ(VFW_E_NOT_CONNECTED, in->ConnectedTo(peer.put()));
  EXPECT_EQ(nullptr, peer.get());
  EXPECT_EQ(S_OK, graph->RemoveFilter(renderer));
  // A filter removed once is no longer found, so removing it again gives VFW_E_NOT_FOUND.
  EXPECT_EQ(VFW_E_NOT_FOUND, graph->RemoveFilter(renderer));
  EXPECT_EQ(1u, Filters().size());

  RecordingRenderer* second = AddRenderer();
  EXPECT_EQ(S_OK, graph->Connect(out.get(), PinOf(second, PINDIR_INPUT).get()));
  in.reset();  // the removed renderer goes with its last reference
}

TEST_F(GraphTest, DuplicateNamesAreMadeUniqueAndFoundByName) {
  AddRenderer();
  AddRenderer();
  AddRenderer();
  auto filters = Filters();
  ASSERT_EQ(3u, filters.size());
  EXPECT_EQ(u"Recorder", filters[0].name);
  // Later duplicates get a four-digit counter suffix starting at 0001; the first keeps the plain
  // name, and lookup by that name finds it.
  EXPECT_EQ(u"Recorder 0001", filters[1].name);
  EXPECT_EQ(u"Recorder 0002", filters[2].name);
  ComPtr<IBaseFilter> found;
  EXPECT_EQ(S_OK, graph->FindFilterByName(u"Recorder", found.put()));
  EXPECT_EQ(VFW_E_NOT_FOUND, graph->FindFilterByName(u"Nobody", found.put()));
}

TEST_F(GraphTest, RefusedMediaTypeLeavesBothPinsUnconnected) {
  FrameSource* source = AddSource();
  RecordingRenderer* renderer = AddRenderer();
  renderer->RefuseType(true);
  auto out = PinOf(source, PINDIR_OUTPUT);
  auto in = PinOf(renderer, PINDIR_INPUT);
  // When the renderer refuses the type, neither pin may be left half connected and no filter may
  // be added.
  EXPECT_TRUE(FAILED(graph->Connect(out.get(), in.get())));
  ComPtr<IPin> peer;
  EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ConnectedTo(peer.put()));
  EXPECT_EQ(VFW_E_NOT_CONNECTED, in->ConnectedTo(peer.put()));
  EXPECT_EQ(2u, Filters().size());
}

TEST_F(GraphTest, ConnectInsertsARegisteredConverterOnlyWhenNeeded) {
  SourceSpec spec;
  spec.subtype = MEDIASUBTYPE_TestFrames;
  FrameSource* source = AddSource(spec);
  RecordingRenderer* renderer = AddRenderer();
  auto out = PinOf(source, PINDIR_OUTPUT);
  auto in = PinOf(renderer, PINDIR_INPUT);

  // The test subtype cannot go into the renderer and no converter is registered yet, so the
  // connection fails.
  EXPECT_EQ(VFW_E_CANNOT_CONNECT, graph->Connect(out.get(), in.get()));
  EXPECT_EQ(2u, Filters().size()) << "a failed attempt leaves nothing behind";

  RegisterConverter();
  ASSERT_EQ(S_OK, graph->Connect(out.get(), in.get()));
  EXPECT_TRUE(HasFilter(u"Test Converter"));
  ComPtr<IPin> peer;
  // The renderer's peer must belong to the inserted converter, not to the source.
  ASSERT_EQ(S_OK, in->ConnectedTo(peer.put()));
  PIN_INFO info{};
  peer->QueryPinInfo(&info);
  CLSID clsid{};
  info.pFilter->GetClassID(&clsid);
  info.pFilter->Release();
  EXPECT_TRUE(clsid == CLSID_TestConverter);

  // Frames flow through the converter.
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(WaitForComplete());
  // The default source sends ten frames, numbered 0 to 9.
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), renderer->Frames());
}

TEST_F(GraphTest, AnAudioRendererGivesTheGraphItsClockUntilItIsTakenOutOrAnotherIsChosen) {
  RegisterConverter();
  cookies.push_back(RegisterSourceFilter(
      u"Test Source", MERIT_NORMAL, [](const std::u16string& url, HRESULT* hr) -> IBaseFilter* {
        // URLs without the "test:" prefix are refused with an unknown-type error, through a comma
        // expression that sets hr and returns null.
        if (url.rfind(u"test:", 0) != 0) return *hr = VFW_E_UNKNOWN_FILE_TYPE, nullptr;
        SourceSpec spec;
        spec.subtype = MEDIASUBTYPE_TestFrames;
        // Only "test:av" adds an audio stream; this is what puts a sound renderer into the graph.
        spec.withAudio = url == u"test:av";
        *hr = S_OK;
        return FrameSource::Create(spec);
      }));
  auto filter = graph.As<IMediaFilter>(IID_IMediaFilter);
  auto clock = [&] {
    ComPtr<IReferenceClock> c;
    filter->GetSyncSource(c.put());
    return c;
  };
  // The clock the graph has before any audio is added serves as the system clock for later
  // comparisons.
  const ComPtr<IReferenceClock> system = clock();
  ASSERT_TRUE(system);

  ASSERT_EQ(S_OK, graph->RenderFile(u"test:av", nullptr));
  ComPtr<IBaseFilter> sound;
  for (auto& f : Filters())
    if (f.clsid == CLSID_DSoundRender) graph->FindFilterByName(f.name.c_str(), sound.put());
  ASSERT_TRUE(sound);
  ComPtr<IReferenceClock> provided;
  ASSERT_EQ(S_OK, sound->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(provided.put())));
  // An audio renderer that exposes a reference clock becomes the graph's sync source.
  EXPECT_EQ(provided.get(), clock().get());
  ASSERT_EQ(S_OK, Done(control->Run()));
  EXPECT_TRUE(WaitForComplete()) << "the silent output's clock runs";
  ASSERT_EQ(S_OK, control->Stop());

  // Chosen by the application: kept whatever is added; the default choice comes back.
  ASSERT_EQ(S_OK, filter->SetSyncSource(system.get()));
  EXPECT_EQ(system.get(), clock().get());
  // Asking for the default choice again gives the audio renderer's clock.
  ASSERT_EQ(S_OK, graph->SetDefaultSyncSource());
  EXPECT_EQ(provided.get(), clock().get());

  // Without sound the graph keeps the system clock.
  ComPtr<IPin> in;
  sound->FindPin(u"In", in.put());
  ComPtr<IPin> upstream;
  ASSERT_EQ(S_OK, in->ConnectedTo(upstream.put()));
  // Both sides are disconnected before removal, as RemoveFilter on a connected filter is not used
  // here.
  ASSERT_EQ(S_OK, graph->Disconnect(in.get()));
  ASSERT_EQ(S_OK, graph->Disconnect(upstream.get()));
  ASSERT_EQ(S_OK, graph->RemoveFilter(sound.get()));
  EXPECT_EQ(system.get(), clock().get());
}

TEST_F(GraphTest, RenderFileBuildsTheDefaultGraphAndFailsCleanly) {
  RegisterConverter();
  cookies.push_back(RegisterSourceFilter(
      u"Test Source", MERIT_NORMAL, [](const std::u16string& url, HRESULT* hr) -> IBaseFilter* {
        if (url.rfind(u"test:", 0) != 0) return *hr = VFW_E_UNKNOWN_FILE_TYPE, nullptr;
        // The factory's error codes must come back from RenderFile unchanged.
        if (url == u"test:missing") return *hr = VFW_E_FILE_NOT_FOUND, nullptr;
        SourceSpec spec;
        spec.subtype = MEDIASUBTYPE_TestFrames;
        spec.withAudio = url == u"test:av";
        *hr = S_OK;
        return FrameSource::Create(spec);
      }));

  ASSERT_EQ(S_OK, graph->RenderFile(u"test:av", nullptr));
  EXPECT_TRUE(HasFilter(u"test:av"));
  EXPECT_TRUE(HasFilter(u"Test Converter"));
  EXPECT_TRUE(HasFilter(kVideoRendererName));
  int soundRenderers = 0;
  for (auto& f : Filters())
    if (f.clsid == CLSID_DSoundRender) ++soundRenderers;
  EXPECT_EQ(1, soundRenderers);
  // The four filters are the source, named after its URL, the converter, the video renderer and
  // the sound renderer.
  EXPECT_EQ(4u, Filters().size());

  // The null renderers consume the streams on the clock and complete.
  ASSERT_EQ(S_OK, Done(control->Run()));
  EXPECT_TRUE(WaitForComplete());
  EXPECT_EQ(S_OK, control->Stop());

  ComPtr<IGraphBuilder> other;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(other.put())));
  // A second graph is used so that the failures can be checked against an empty graph.
  EXPECT_EQ(VFW_E_FILE_NOT_FOUND, other->RenderFile(u"test:missing", nullptr));
  EXPECT_EQ(VFW_E_UNKNOWN_FILE_TYPE, other->RenderFile(u"elsewhere:clip", nullptr));
  ComPtr<IEnumFilters> left;
  other->EnumFilters(left.put());
  IBaseFilter* f = nullptr;
  EXPECT_EQ(S_FALSE, left->Next(1, &f, nullptr)) << "a failed RenderFile leaves the graph empty";
}

// --- playback -------------------------------------------------------------------------------

TEST_F(GraphTest, PauseHoldsTheFirstFrameBeforeReturning) {
  RecordingRenderer* renderer = BuildChain();
  ASSERT_EQ(S_OK, Done(control->Pause()));
  // Pausing cues frame 0 into the renderer but presents nothing.
  EXPECT_EQ(std::vector<int>{0}, renderer->FirstSamples());
  EXPECT_TRUE(renderer->Frames().empty()) << "nothing is presented while paused";
  OAFilterState state = -1;
  EXPECT_EQ(S_OK, control->GetState(0, &state));
  EXPECT_EQ(State_Paused, state);
  EXPECT_EQ(S_OK, control->Stop());
}

TEST_F(GraphTest, PauseDoesNotWaitForALiveSourceThatSendsNothing) {
  SourceSpec spec;
  spec.live = true;
  spec.stall = true;
  BuildChain(spec);
  // A live source cannot pre-roll, so the pause completes with VFW_S_CANT_CUE instead of waiting
  // for a frame.
  EXPECT_EQ(VFW_S_CANT_CUE, Done(control->Pause())) << "a live source sends no pre-roll";
  OAFilterState state = -1;
  EXPECT_EQ(VFW_S_CANT_CUE, control->GetState(0, &state));
  EXPECT_EQ(State_Paused, state);
  EXPECT_EQ(S_OK, control->Stop());
}

TEST_F(GraphTest, RunPresentsEveryFrameAtItsTimeAndCompletesOnce) {
  SourceSpec spec;
  RecordingRenderer* renderer = BuildChain(spec);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(S_OK, Done(control->Run()));
  // Nothing may be taken apart under a streaming thread.
  EXPECT_EQ(VFW_E_NOT_STOPPED, PinOf(renderer, PINDIR_INPUT)->Disconnect());
  // While running, both disconnecting a pin and removing a filter are refused with
  // VFW_E_NOT_STOPPED.
  EXPECT_EQ(VFW_E_NOT_STOPPED, graph->RemoveFilter(renderer));
  ASSERT_TRUE(WaitForComplete());
  const auto elapsed = std::chrono::steady_clock::now() - begin;

  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), renderer->Frames());
  auto times = renderer->Times();
  for (std::size_t i = 0; i < times.size(); ++i)
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * spec.frameTime, times[i]);
  // Paced by the clock: completion comes after the end time of the last frame.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count(),
            spec.frames * spec.frameTime / 10);

  LONG code;
  LONG_PTR p1, p2;
  // With the one EC_COMPLETE already taken, a zero-timeout GetEvent finds the queue empty.
  EXPECT_EQ(E_ABORT, events->GetEvent(&code, &p1, &p2, 0)) << "one EC_COMPLETE per run";
  LONGLONG position = 0;
  EXPECT_EQ(S_OK, seeking->GetCurrentPosition(&position));
  EXPECT_EQ(spec.frames * spec.frameTime, position) << "the position stops at the end";
}

// The clock jumps ahead of the pictures twice: first a little, so that some are within the
// lateness allowed and some beyond it, then far, as when decoding cannot keep up at all.
TEST_F(GraphTest, LatePicturesAreDroppedTheirLatenessGoesUpstreamAndTheStreamStillEnds) {
  SourceSpec spec;
  // With 40 frames, frame i starts at i × 100,000 units.
  spec.frames = 40;  // 10 ms each
  spec.subtype = MEDIASUBTYPE_TestFrames;
  FrameSource* source = AddSource(spec);
  auto* converter = new TestConverter();
  ASSERT_EQ(S_OK, graph->AddFilter(converter, u"Converter"));
  RecordingRenderer* renderer = AddRenderer();
  renderer->ControlQuality(true);
  ASSERT_EQ(S_OK, graph->Connect(PinOf(source, PINDIR_OUTPUT).get(), PinOf(converter, PINDIR_INPUT).get()));
  ASSERT_EQ(S_OK, graph->Connect(PinOf(converter, PINDIR_OUTPUT).get(), PinOf(renderer, PINDIR_INPUT).get()));
  auto* clock = new ManualClock();
  // The local reference keeps the clock alive across SetSyncSource, and the graph then holds its
  // own.
  clock->AddRef();
  ASSERT_EQ(S_OK, graph.As<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(clock));
  clock->Release();

  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(renderer->WaitForFrames(1));  // frame 0, on time at 0
  clock->Set(550'000);  // 55 ms: frames 1-3 are 45, 35 and 25 ms late, 4 and 5 within 20 ms
  ASSERT_TRUE(renderer->WaitForFrames(3));
  clock->Set(100'000'000);  // 10 s: everything after is far behind
  ASSERT_TRUE(WaitForComplete()) << "the end is still reached";

  // Of the hopeless rest, one picture still shows every quarter second of stream time.
  EXPECT_EQ((std::vector<int>{0, 4, 5, 30}), renderer->Frames());
  // Four pictures are shown out of forty, so 36 are dropped.
  EXPECT_EQ(36, renderer->FramesDroppedLate());
  // Frame 30 starts at 3,000,000 units and was shown with the clock at 100,000,000, so it was 9.7
  // s late.
  EXPECT_EQ(100'000'000 - 3'000'000, renderer->LargestLatenessShown());

  const std::vector<Quality> messages = converter->QualityMessages();
  ASSERT_EQ(40u, messages.size()) << "every picture judged is reported upstream";
  // At 550,000, frame i at i × 100,000 is 550,000 − i × 100,000 late: frame 1 by 450,000 and frame
  // 5 by 50,000.
  const REFERENCE_TIME late[] = {0, 450'000, 350'000, 250'000, 150'000, 50'000};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(late[i], messages[i].Late) << "picture " << i;
    EXPECT_EQ(i * spec.frameTime, messages[i].TimeStamp);
  }
  EXPECT_EQ(Flood, messages[0].Type);
  EXPECT_EQ(Famine, messages.back().Type);
  EXPECT_EQ(1000, messages[0].Proportion);
  // A proportion of 1000 means full quality; it falls as pictures are dropped.
  EXPECT_LT(messages.back().Proportion, 200) << "most of the late run was dropped";
}

// A consumer taking pictures at the stream's own rate (a host copying the texture once a
// frame) must not lose every picture that falls due just before it takes the one before.
TEST_F(GraphTest, APictureDueWhileTheLastIsUntakenWaitsForTheTakeOrAStop) {
  SourceSpec spec;
  RecordingRenderer* renderer = BuildChain(spec);
  // The wait is given in 100 ns units, derived from the renderer's deadline.
  renderer->HoldPresentations(std::chrono::duration_cast<std::chrono::nanoseconds>(RecordingRenderer::kDeadline).count() / 100);
  auto* clock = new ManualClock();
  clock->AddRef();
  ASSERT_EQ(S_OK, graph.As<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(clock));
  clock->Release();

  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(renderer->WaitForFrames(1));  // frame 0 at 0, now untaken
  clock->Set(spec.frameTime);
  ASSERT_TRUE(renderer->WaitUntilFoundHeld(2));  // frame 1 is due and waiting
  // Frame 1 is due but held, since frame 0 has not been taken.
  EXPECT_EQ((std::vector<int>{0}), renderer->Frames());
  renderer->Take();
  ASSERT_TRUE(renderer->WaitForFrames(2));
  // The renderer records one flag per presentation, and both flags must be false.
  EXPECT_EQ((std::vector<bool>{false, false}), renderer->PresentedUntaken()) << "frame 1 came after the take";

  // Frame 2 waits for frame 1's take, which never comes: a stop releases it long before its
  // wait would end.
  const int foundHeld = renderer->FoundHeld();
  clock->Set(2 * spec.frameTime);
  ASSERT_TRUE(renderer->WaitUntilFoundHeld(foundHeld + 2));
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(S_OK, Done(control->Stop()));
  // Stopping must release the held picture well within half the deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, RecordingRenderer::kDeadline / 2);
  EXPECT_EQ((std::vector<int>{0, 1}), renderer->Frames());
}

TEST_F(GraphTest, WithNobodyTakingEachPictureIsPresentedAfterItsShortWait) {
  SourceSpec spec;
  RecordingRenderer* renderer = BuildChain(spec);
  // A hold of a single 100 ns unit lets each picture wait only briefly for a take that never
  // comes.
  renderer->HoldPresentations(1);
  auto* clock = new ManualClock();
  clock->AddRef();
  ASSERT_EQ(S_OK, graph.As<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(clock));
  clock->Release();

  ASSERT_EQ(S_OK, Done(control->Run()));
  // All ten frames fall due together, so each one after the first finds its predecessor untaken.
  clock->Set(100'000'000);  // every frame is due at once
  ASSERT_TRUE(WaitForComplete());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), renderer->Frames());
  const std::vector<bool> untaken = renderer->PresentedUntaken();
  // Every presentation after the first is marked as made with the previous picture untaken.
  EXPECT_EQ(std::vector<bool>(untaken.size() - 1, true), std::vector<bool>(untaken.begin() + 1, untaken.end()));
}

TEST(RendererTakeWait, HalfAPicturesDurationAtMostTenMilliseconds) {
  struct Case {
    REFERENCE_TIME start, end, wait;
  } cases[] = {
      {0, 166'667, 83'333},    // 60 per second
      {0, 400'000, 100'000},   // 25 per second: capped
      {0, 0, 0},               // no duration
      {500, 100, 0},           // an end before the start counts as none
  };
  // The renderer is used on its own, outside any graph, to check the pure computation.
  RecordingRenderer renderer;
  // The wait is half the duration, rounded down and capped at 100,000 units: 166,667 / 2 = 83,333,
  // and 400,000 / 2 = 200,000 is capped.
  for (const Case& c : cases)
    EXPECT_EQ(c.wait, renderer.BaseTakeWait(c.start, c.end)) << c.start << "-" << c.end;
}

TEST(VideoRendererQuality, APictureMayBeLateByTwentyMillisecondsOrItsOwnDuration) {
  struct Case {
    REFERENCE_TIME start, end, allowed;
  } cases[] = {
      {0, 166'667, 200'000},          // 60 per second: 20 ms
      {1'000'000, 1'333'333, 333'333},  // 30 per second: the picture's duration
      {0, 0, 200'000},                // no duration
      {500, 100, 200'000},            // an end before the start counts as none
  };
  // The allowance is the larger of 200,000 units and the picture's duration; 333,333 exceeds it at
  // 30 per second.
  for (const Case& c : cases)
    EXPECT_EQ(c.allowed, CBaseVideoRenderer::AllowedLateness(c.start, c.end)) << c.start << "-" << c.end;
}

// A live source stamps its pictures from its first one, which comes as late as the device is
// slow to start: the pictures are judged by how much later than that they come.
TEST(VideoRendererQuality, ALiveStreamIsNotDroppedForTheDelayOfItsFirstPicture) {
  RecordingRenderer renderer;
  constexpr REFERENCE_TIME ms = 10'000, frame = 10 * ms;
  const struct {
    REFERENCE_TIME start, late;
    bool drawn;
  } pictures[] = {
      {0, 300 * ms, true},           // the device took 300 ms to start
      {frame, 305 * ms, true},       // 5 ms more
      {2 * frame, 330 * ms, false},  // 30 ms more: dropped
      {3 * frame, 310 * ms, true},
      {0, 40 * ms, true},            // a new run: its first picture sets the delay again
      {frame, 45 * ms, true},
  };
  for (const auto& p : pictures)
    EXPECT_EQ(p.drawn, renderer.Judge(p.start, p.start + frame, p.late)) << p.start << " late " << p.late;
  EXPECT_EQ(1, renderer.FramesDroppedLate());
  // Of the pictures shown, the largest lateness above the first is 310 − 300 = 10 ms.
  EXPECT_EQ(10 * ms, renderer.LargestLatenessShown());
}

TEST_F(GraphTest, WithoutASyncSourceRunsUnthrottled) {
  SourceSpec spec;
  spec.frames = 200;
  spec.frameTime = 10000000;  // 200 frames of one second each: only unthrottled finishes soon
  RecordingRenderer* renderer = BuildChain(spec);
  auto filter = graph.As<IMediaFilter>(IID_IMediaFilter);
  // Clearing the sync source before the run makes the renderers present without waiting on a
  // clock.
  ASSERT_EQ(S_OK, filter->SetSyncSource(nullptr));
  ASSERT_EQ(S_OK, Done(control->Run()));
  // The clock cannot be changed while the graph runs.
  EXPECT_EQ(VFW_E_NOT_STOPPED, filter->SetSyncSource(nullptr));
  ASSERT_TRUE(WaitForComplete());
  EXPECT_EQ(200u, renderer->Frames().size());
}

TEST_F(GraphTest, SeekWhilePausedShowsTheRequestedFrameNotTheKeyFrame) {
  SourceSpec spec;
  spec.keyInterval = 5;
  RecordingRenderer* renderer = BuildChain(spec);
  ASSERT_EQ(S_OK, Done(control->Pause()));
  LONGLONG target = 7 * spec.frameTime;
  ASSERT_EQ(S_OK, Done(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                             AM_SEEKING_NoPositioning)));
  // Frame 0 comes from the pause and frame 7 from the seek; with key frames every 5, frames 5 and
  // 6 are decoded but not cued.
  EXPECT_EQ((std::vector<int>{0, 7}), renderer->FirstSamples())
      << "frames 5 and 6 are decoded as pre-roll only";
  LONGLONG position = 0;
  seeking->GetCurrentPosition(&position);
  EXPECT_EQ(target, position);

  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(WaitForComplete());
  EXPECT_EQ((std::vector<int>{7, 8, 9}), renderer->Frames());
  // After the seek the first frame is stamped 0.
  EXPECT_EQ(0, renderer->Times().front()) << "stream time restarts at the seek target";
}

TEST_F(GraphTest, SeekWhileRunningResumesRunningAndSeekingPastTheEndClamps) {
  SourceSpec spec;
  spec.frames = 400;
  RecordingRenderer* renderer = BuildChain(spec);
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(renderer->WaitForFrames(2));
  LONGLONG target = 395 * spec.frameTime;
  ASSERT_EQ(S_OK, Done(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                             AM_SEEKING_NoPositioning)));
  OAFilterState state = -1;
  control->GetState(0, &state);
  EXPECT_EQ(State_Running, state);
  ASSERT_TRUE(WaitForComplete());
  auto frames = renderer->Frames();
  ASSERT_GE(frames.size(), 5u);
  EXPECT_EQ((std::vector<int>{395, 396, 397, 398, 399}),
            std::vector<int>(frames.end() - 5, frames.end()));
  // Fewer than 100 frames shows that the seek skipped the middle of the 400.
  EXPECT_LT(frames.size(), 100u);

  LONGLONG duration = 0, beyond = 10 * spec.frames * spec.frameTime;
  ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
  EXPECT_EQ(spec.frames * spec.frameTime, duration);
  ASSERT_EQ(S_OK,
            seeking->SetPositions(&beyond, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime,
                                  nullptr, AM_SEEKING_NoPositioning));
  // With ReturnTime set, the position past the end is written back clamped to the duration.
  EXPECT_EQ(duration, beyond);
  EXPECT_TRUE(WaitForComplete()) << "a seek to the end completes again";
}

TEST_F(GraphTest, RateTwoStampsFramesAtHalfTimeAndPlaysFaster) {
  SourceSpec spec;
  spec.frames = 20;
  RecordingRenderer* renderer = BuildChain(spec);
  auto position = graph.As<IMediaPosition>(IID_IMediaPosition);
  ASSERT_EQ(S_OK, position->put_Rate(2.0));
  double rate = 0;
  position->get_Rate(&rate);
  // The new rate reads back before the refused value 0 is tried.
  EXPECT_EQ(2.0, rate);
  EXPECT_EQ(E_INVALIDARG, position->put_Rate(0.0));

  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(WaitForComplete());
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  auto times = renderer->Times();
  ASSERT_EQ(20u, times.size());
  for (std::size_t i = 0; i < times.size(); ++i)
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * spec.frameTime / 2, times[i]);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count(),
            spec.frames * spec.frameTime / 20);
  LONGLONG at = 0;
  seeking->GetCurrentPosition(&at);
  EXPECT_EQ(spec.frames * spec.frameTime, at) << "positions stay in media time";
}

TEST_F(GraphTest, StopWhenReadyCuesTheFirstFrameThenStops) {
  RecordingRenderer* renderer = BuildChain();
  ASSERT_EQ(S_OK, Done(control->StopWhenReady()));
  OAFilterState state = -1;
  control->GetState(0, &state);
  EXPECT_EQ(State_Stopped, state);
  EXPECT_EQ(std::vector<int>{0}, renderer->FirstSamples());
  // Asked again with nothing changed (as at every frame after the end), it does nothing.
  ASSERT_EQ(S_OK, Done(control->StopWhenReady()));
  EXPECT_EQ(std::vector<int>{0}, renderer->FirstSamples()) << "not cued again";
}

TEST_F(GraphTest, StopThenRunGoesOnFromWhereItStopped) {
  SourceSpec spec;
  // A key frame on every picture lets the seek land on frame 4 with no pre-roll.
  spec.keyInterval = 1;
  RecordingRenderer* renderer = BuildChain(spec);
  ASSERT_EQ(S_OK, Done(control->Pause()));
  LONGLONG target = 4 * spec.frameTime;
  seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  ASSERT_EQ(S_OK, control->Stop());
  // The record is cleared so that only frames from the new run are compared.
  renderer->Clear();
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(WaitForComplete());
  EXPECT_EQ((std::vector<int>{4, 5, 6, 7, 8, 9}), renderer->Frames());
}

TEST_F(GraphTest, ReleasingTheGraphWhileFramesStreamStopsAndFreesEverything) {
  SourceSpec spec;
  spec.endless = true;
  // 10,000 units is 1 ms, so frames arrive while the graph is being released.
  spec.frameTime = 10000;  // 1 ms
  RecordingRenderer* renderer = BuildChain(spec);
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(renderer->WaitForFrames(3));
  // TearDown releases every interface while the source thread pushes, and checks that no
  // filter is left.
}

TEST_F(GraphTest, StoppingWhileFramesStreamJoinsTheThreadsAndCanRunAgain) {
  SourceSpec spec;
  spec.endless = true;
  spec.frameTime = 10000;
  RecordingRenderer* renderer = BuildChain(spec);
  for (int round = 0; round < 3; ++round) {
    // Each round starts from an empty record, so each must see fresh frames.
    renderer->Clear();
    ASSERT_EQ(S_OK, Done(control->Run()));
    ASSERT_TRUE(renderer->WaitForFrames(3));
    ASSERT_EQ(S_OK, control->Stop());
  }
}

TEST_F(GraphTest, ControlCallsReturnAtOnceWhileASourceSendsNothing) {
  SourceSpec spec;
  spec.stall = true;  // not live: the graph waits for a frame that never comes
  BuildChain(spec);
  OAFilterState state = -1;
  EXPECT_EQ(S_FALSE, control->Pause()) << "the pause is under way, not done";
  // A zero timeout reports that the state is still being reached instead of waiting for it.
  EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, control->GetState(0, &state));
  EXPECT_EQ(State_Paused, state) << "the state asked for is reported at once";
  EXPECT_EQ(S_FALSE, control->Run());
  LONGLONG target = 5 * spec.frameTime, position = -1;
  // Seeks and rate changes are still taken while the pause is under way.
  EXPECT_EQ(S_OK, seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning));
  EXPECT_EQ(S_OK, seeking->GetCurrentPosition(&position));
  EXPECT_EQ(target, position) << "the position is where the seek asked, before the filters get there";
  auto rate = graph.As<IMediaPosition>(IID_IMediaPosition);
  EXPECT_EQ(S_OK, rate->put_Rate(2.0));
  EXPECT_EQ(S_OK, control->Stop());
  // After the stop, the wait completes at once.
  EXPECT_EQ(S_OK, Done(S_OK));
  control->GetState(0, &state);
  EXPECT_EQ(State_Stopped, state);
}

TEST_F(GraphTest, RatesTheGraphCannotRepresentAreRefused) {
  BuildChain();
  auto position = graph.As<IMediaPosition>(IID_IMediaPosition);
  // Zero, negative, too large, infinite and NaN rates are refused, and the rate stays at 1.0.
  for (double rate : {0.0, -1.0, 1e19, HUGE_VAL, std::nan("")}) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(E_INVALIDARG, position->put_Rate(rate));
  }
  double rate = 0;
  position->get_Rate(&rate);
  EXPECT_EQ(1.0, rate);
  // The largest allowed rate is accepted exactly.
  EXPECT_EQ(S_OK, position->put_Rate(CFilterGraph::kMaxRate));
  // Huge or non-finite positions in seconds saturate rather than overflow.
  EXPECT_EQ(S_OK, position->put_CurrentPosition(1e300));
  EXPECT_EQ(S_OK, position->put_CurrentPosition(std::nan("")));
}

// --- events ---------------------------------------------------------------------------------

TEST_F(GraphTest, AnEndFromBeforeASeekDoesNotEndTheNewSegment) {
  SourceSpec spec;
  spec.frames = 400;
  RecordingRenderer* renderer = nullptr;
  // One end from the old segment arrives after the seek was asked for, while the graph's
  // thread is carrying it out.
  std::atomic<bool> seekAsked = false;
  // The hook runs while the graph's thread seeks; exchange(false) makes it post its event only
  // once, and only after the seek was asked for.
  spec.whileSeeking = [&] {
    if (seekAsked.exchange(false)) renderer->NotifyEvent(EC_COMPLETE, S_OK, 0);
  };
  renderer = BuildChain(spec);
  ASSERT_EQ(S_OK, Done(control->Run()));
  // And one reported just before the seek (queued).
  renderer->NotifyEvent(EC_COMPLETE, S_OK, 0);
  // Paused, the new segment cannot reach its own end before the events are looked at.
  ASSERT_EQ(S_OK, Done(control->Pause()));
  LONGLONG target = 395 * spec.frameTime;
  seekAsked = true;
  ASSERT_EQ(S_OK, seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning));
  ASSERT_EQ(S_OK, Done(S_OK));
  // A false flag shows that the hook ran during the seek.
  ASSERT_FALSE(seekAsked) << "the old segment's end came during the seek";
  LONG code;
  LONG_PTR p1, p2;
  // Both the queued end and the end sent during the seek must be discarded.
  EXPECT_EQ(E_ABORT, events->GetEvent(&code, &p1, &p2, 0)) << "neither ends the new segment";
  ASSERT_EQ(S_OK, Done(control->Run()));
  ASSERT_TRUE(WaitForComplete()) << "the new segment's own end does";
  auto frames = renderer->Frames();
  ASSERT_FALSE(frames.empty());
  // The new segment must play on to the last of the 400 frames, number 399.
  EXPECT_EQ(399, frames.back());
}

TEST_F(GraphTest, EventsFromAnyThreadAreQueuedAndTakenWithATimeOut) {
  RecordingRenderer* renderer = AddRenderer();
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // A zero timeout on an empty queue returns E_ABORT at once.
  EXPECT_EQ(E_ABORT, events->GetEvent(&code, &p1, &p2, 0));

  std::thread notifier([&] { renderer->NotifyEvent(EC_ERRORABORT, E_FAIL, 0); });
  // The 20 s wait must pick up the event posted from the other thread.
  EXPECT_EQ(S_OK, events->GetEvent(&code, &p1, &p2, 20000));
  notifier.join();
  EXPECT_EQ(EC_ERRORABORT, code);
  EXPECT_EQ(E_FAIL, p1);
  // Each event taken is handed back through FreeEventParams.
  EXPECT_EQ(S_OK, events->FreeEventParams(code, p1, p2));

  // A renderer's own EC_COMPLETE is counted, not passed on, while the graph is stopped.
  renderer->NotifyEvent(EC_COMPLETE, S_OK, 0);
  EXPECT_EQ(E_ABORT, events->GetEvent(&code, &p1, &p2, 0));
}

}  // namespace
