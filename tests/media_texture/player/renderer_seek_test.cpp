// The texture renderer in an engine graph, with the graph's thread held inside a seek: which
// frames count as current when seeks overlap.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "media_texture/texture_renderer.h"
#include "platform/d3d8/software_device.h"
#include "tests/platform/dshow/test_filters.h"

namespace {

using namespace enginetest;

constexpr auto kDeadline = std::chrono::seconds(20);

template <class Condition>
bool Poll(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The test source writes its frame number into the first bytes, which land in the first
// pixel of the texture's last row (the source is bottom-up).
int FrameIn(TextureRenderer* renderer) {
  D3DLOCKED_RECT locked;
  if (FAILED(renderer->GetVideoTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return -1;
  const auto* p = static_cast<const BYTE*>(locked.pBits) + (renderer->videoHeight - 1) * locked.Pitch;
  const int frame = p[0] | p[1] << 8 | p[2] << 16;
  renderer->GetVideoTexture()->UnlockRect(0);
  return frame;
}

TEST(RendererSeekTest, ASeekTakenButNotDeliveredWhenTheNextIsAskedNeverShowsItsFrame) {
  CoInitialize(nullptr);
  SoftwareDevice* device = CreateSoftwareDevice({});
  TextureRenderer* renderer = nullptr;

  // The graph's thread stops inside the first seek, after taking it and before its segment
  // reaches the renderer, until the second is asked; inside the second, until the first
  // seek's frame is in the texture, not yet taken.
  std::mutex mutex;
  std::condition_variable changed;
  int seeksReached = 0;
  bool secondAsked = false;
  bool firstFrameWritten = false;
  SourceSpec spec;
  spec.frames = 400;
  spec.whileSeeking = [&] {
    std::unique_lock lock(mutex);
    const int seek = ++seeksReached;
    changed.notify_all();
    if (seek == 1) {
      changed.wait_for(lock, kDeadline, [&] { return secondAsked; });
    } else if (seek == 2) {
      lock.unlock();
      const bool written = Poll([&] { return renderer->frameReady.load() && FrameIn(renderer) == 100; });
      lock.lock();
      firstFrameWritten = written;
    }
  };

  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(graph.put())));
  auto* source = new FrameSource(spec);
  ASSERT_EQ(S_OK, graph->AddFilter(source, u"Source"));
  HRESULT hr = E_FAIL;
  renderer = new TextureRenderer(nullptr, &hr);
  renderer->SetDevice(device);
  ASSERT_EQ(S_OK, graph->AddFilter(renderer, u"Texture Renderer"));
  ASSERT_EQ(S_OK, graph->Connect(source->GetPin(0), renderer->GetPin(0)));
  auto control = graph.As<IMediaControl>(IID_IMediaControl);
  auto seeking = graph.As<IMediaSeeking>(IID_IMediaSeeking);
  OAFilterState state;

  control->Pause();
  ASSERT_EQ(S_OK, control->GetState(20000, &state));
  ASSERT_TRUE(renderer->IsFrameReady());
  ASSERT_EQ(FrameIn(renderer), 0);

  // As the media texture seeks: mark, then ask.
  auto seek = [&](int frame) {
    renderer->DropFramesBeforeNextSegment();
    LONGLONG at = frame * spec.frameTime;
    EXPECT_EQ(S_OK, seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  };
  seek(100);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kDeadline, [&] { return seeksReached == 1; }));
  }
  seek(300);
  {
    std::lock_guard lock(mutex);
    secondAsked = true;
  }
  changed.notify_all();
  ASSERT_EQ(S_OK, control->GetState(20000, &state));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(seeksReached, 2) << "the two seeks were carried out one after the other";
    ASSERT_TRUE(firstFrameWritten) << "the first seek's frame reached the texture in between";
  }
  EXPECT_TRUE(renderer->IsFrameReady());
  EXPECT_EQ(FrameIn(renderer), 300) << "the second seek's frame replaced the first's";

  control->Stop();
  control->GetState(20000, &state);
  graph.reset();
  device->Release();
  CoUninitialize();
}

}  // namespace
