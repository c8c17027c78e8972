#include "platform/d3d8/software_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/d3d8/texture_readback.h"
#include "platform/d3d8/user_pointer_draw.h"
#include "tests/platform/d3d8/d3d8_test_support.h"
#include "tests/platform/d3d8/guarded_bytes.h"

namespace {

class DeviceTest : public ::testing::Test {
 protected:
  ComPtr<IDirect3DTexture8> Create(UINT width, UINT height, D3DFORMAT format = D3DFMT_A8R8G8B8) {
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    return ComPtr<IDirect3DTexture8>(texture);
  }
  // Fills level 0 with 0xFF000000 | seed << 16 | y << 8 | x.
  static void Fill(IDirect3DTexture8* texture, std::uint32_t seed, DWORD flags = 0) {
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, flags), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x) {
        const std::uint32_t v = 0xFF000000u | seed << 16 | y << 8 | x;
        std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * 4, &v, 4);
      }
    texture->UnlockRect(0);
  }
  static std::vector<std::uint32_t> Pixels(IDirect3DTexture8* texture) {
    std::vector<std::uint32_t> pixels;
    UINT width, height;
    EXPECT_EQ(ReadTextureArgb(texture, &pixels, &width, &height), D3D_OK);
    return pixels;
  }
  static ComPtr<IDirect3DSurface8> Level0(IDirect3DTexture8* texture) {
    IDirect3DSurface8* surface = nullptr;
    EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    return ComPtr<IDirect3DSurface8>(surface);
  }

  ComPtr<SoftwareDevice> device{CreateSoftwareDevice()};
};

// Reset lets go of every bound texture; scenes do not nest and end only once begun.
TEST_F(DeviceTest, ResetUnbindsAndScenesPair) {
  auto texture = Create(4, 4);
  ASSERT_EQ(device->SetTexture(2, texture.get()), D3D_OK);
  EXPECT_EQ(device->Reset(nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(RefCount(texture.get()), 2u) << "a refused reset keeps the binding";
  D3DPRESENT_PARAMETERS parameters{64, 64, D3DFMT_X8R8G8B8, 1};
  ASSERT_EQ(device->Reset(&parameters), D3D_OK);
  EXPECT_EQ(RefCount(texture.get()), 1u);

  EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceTest, SetTextureHoldsAReferenceUntilReplaced) {
  auto first = Create(4, 4);
  auto second = Create(4, 4);
  ASSERT_EQ(device->SetTexture(0, first.get()), D3D_OK);
  EXPECT_EQ(RefCount(first.get()), 2u);
  // Binding the same texture again keeps one reference for the stage.
  ASSERT_EQ(device->SetTexture(0, first.get()), D3D_OK);
  EXPECT_EQ(RefCount(first.get()), 2u);

  IDirect3DBaseTexture8* bound = nullptr;
  ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, first.get());
  EXPECT_EQ(bound->Release(), 2u);

  ASSERT_EQ(device->SetTexture(0, second.get()), D3D_OK);
  EXPECT_EQ(RefCount(first.get()), 1u);
  EXPECT_EQ(RefCount(second.get()), 2u);
  ASSERT_EQ(device->SetTexture(3, first.get()), D3D_OK);
  EXPECT_EQ(device->SetTexture(kD3DMaxTextureStages, first.get()), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->GetTexture(kD3DMaxTextureStages, &bound), D3DERR_INVALIDCALL);
  EXPECT_EQ(RefCount(first.get()), 2u);

  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  EXPECT_EQ(RefCount(second.get()), 1u);
  ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, nullptr);

  // A texture released by its owner while bound lives on until the device lets go.
  first.reset();
  EXPECT_EQ(device->LiveTextureCount(), 2);
  device.reset();
  EXPECT_EQ(second->Release(), 0u);
  second.release();
}

TEST_F(DeviceTest, CopyRectsCopiesWholeSurfaceHonouringPitch) {
  auto source = Create(5, 3);
  auto destination = Create(5, 3);
  Fill(source.get(), 1);
  Fill(destination.get(), 2);
  ASSERT_EQ(device->CopyRects(Level0(source.get()).get(), nullptr, 0,
                              Level0(destination.get()).get(), nullptr),
            D3D_OK);
  EXPECT_EQ(Pixels(destination.get()), Pixels(source.get()));

  // A list of rectangles, one moved by a point list: only they change.
  Fill(destination.get(), 2);
  const RECT rects[] = {{0, 0, 2, 1}, {3, 1, 5, 3}};
  const POINT points[] = {{3, 2}, {0, 0}};
  ASSERT_EQ(device->CopyRects(Level0(source.get()).get(), rects, 2, Level0(destination.get()).get(),
                              points),
            D3D_OK);
  const auto pixels = Pixels(destination.get());
  EXPECT_EQ(pixels[2 * 5 + 3], 0xFF010000u);  // source (0,0) at (3,2)
  EXPECT_EQ(pixels[2 * 5 + 4], 0xFF010001u);
  EXPECT_EQ(pixels[0], 0xFF010103u);          // source (3,1) at (0,0)
  EXPECT_EQ(pixels[1 * 5 + 1], 0xFF010204u);  // source (4,2) at (1,1)
  EXPECT_EQ(pixels[2], 0xFF020002u);          // untouched
}

// A whole-surface copy hands the pixels over without copying them; either side written
// afterwards leaves the other as it was, along a chain of copies too.
TEST_F(DeviceTest, AWholeSurfaceCopyIsACopyWhicheverSideIsWrittenNext) {
  auto first = Create(6, 4);
  auto second = Create(6, 4);
  auto third = Create(6, 4);
  auto copy = [&](IDirect3DTexture8* from, IDirect3DTexture8* to) {
    ASSERT_EQ(device->CopyRects(Level0(from).get(), nullptr, 0, Level0(to).get(), nullptr), D3D_OK);
  };
  Fill(first.get(), 1);
  const auto one = Pixels(first.get());
  copy(first.get(), second.get());
  copy(second.get(), third.get());
  Fill(first.get(), 2);
  EXPECT_EQ(Pixels(second.get()), one);
  EXPECT_EQ(Pixels(third.get()), one);
  Fill(second.get(), 3);
  EXPECT_EQ(Pixels(third.get()), one);
  EXPECT_EQ(Pixels(first.get())[0], 0xFF020000u);

  // The media pattern: the same two surfaces, written and copied in turn.
  for (std::uint32_t frame = 4; frame < 8; ++frame) {
    Fill(first.get(), frame);
    copy(first.get(), second.get());
    const auto shown = Pixels(second.get());
    Fill(first.get(), 0xEE);
    EXPECT_EQ(Pixels(second.get()), shown);
    EXPECT_EQ(shown.back(), 0xFF000000u | frame << 16 | 3u << 8 | 5u);
  }
}

// The texture renderer's way: each picture written through a discarding lock, which takes
// pixels of its own without copying the shared ones. The copy keeps its picture; a
// discarding lock of part of the surface keeps the rest of it.
TEST_F(DeviceTest, ADiscardingLockLeavesTheOtherSidesCopyAsItWas) {
  auto first = Create(6, 4);
  auto second = Create(6, 4);
  auto copy = [&](IDirect3DTexture8* from, IDirect3DTexture8* to) {
    ASSERT_EQ(device->CopyRects(Level0(from).get(), nullptr, 0, Level0(to).get(), nullptr), D3D_OK);
  };
  for (std::uint32_t frame = 1; frame < 5; ++frame) {
    Fill(first.get(), frame, D3DLOCK_DISCARD);
    copy(first.get(), second.get());
    const auto shown = Pixels(second.get());
    EXPECT_EQ(shown.back(), 0xFF000000u | frame << 16 | 3u << 8 | 5u);
    Fill(first.get(), 0xEE, D3DLOCK_DISCARD);
    EXPECT_EQ(Pixels(second.get()), shown);
    EXPECT_EQ(Pixels(first.get()).back(), 0xFFEE0305u);
  }

  copy(first.get(), second.get());
  const auto before = Pixels(first.get());
  const RECT corner{0, 0, 1, 1};
  D3DLOCKED_RECT part;
  ASSERT_EQ(first->LockRect(0, &part, &corner, D3DLOCK_DISCARD), D3D_OK);
  const std::uint32_t white = 0xFFFFFFFFu;
  std::memcpy(part.pBits, &white, 4);
  ASSERT_EQ(first->UnlockRect(0), D3D_OK);
  auto after = Pixels(first.get());
  EXPECT_EQ(after[0], white);
  after[0] = before[0];
  EXPECT_EQ(after, before);
  EXPECT_EQ(Pixels(second.get()), before);
}

TEST_F(DeviceTest, CopyRectsRefusesMismatchesAndChangesNothing) {
  auto source = Create(4, 4);
  auto same = Create(4, 4);
  auto wider = Create(8, 4);
  auto otherFormat = Create(4, 4, D3DFMT_X8R8G8B8);
  Fill(source.get(), 1);
  Fill(same.get(), 2);
  const auto before = Pixels(same.get());
  const auto src = Level0(source.get());
  const auto dst = Level0(same.get());
  const RECT outside{2, 2, 5, 4};
  const RECT inside{0, 0, 2, 2};
  const POINT overEdge{3, 3};

  struct Case {
    const char* name;
    IDirect3DSurface8* source;
    const RECT* rects;
    UINT count;
    IDirect3DSurface8* destination;
    const POINT* points;
  };
  const Case cases[] = {
      {"null source", nullptr, nullptr, 0, dst.get(), nullptr},
      {"null destination", src.get(), nullptr, 0, nullptr, nullptr},
      {"same surface", dst.get(), nullptr, 0, dst.get(), nullptr},
      {"sizes differ", src.get(), nullptr, 0, Level0(wider.get()).get(), nullptr},
      {"formats differ", src.get(), nullptr, 0, Level0(otherFormat.get()).get(), nullptr},
      {"rectangle outside source", src.get(), &outside, 1, dst.get(), nullptr},
      {"point puts it outside", src.get(), &inside, 1, dst.get(), &overEdge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(device->CopyRects(c.source, c.rects, c.count, c.destination, c.points),
              D3DERR_INVALIDCALL);
  }
  D3DLOCKED_RECT locked;
  ASSERT_EQ(source->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(device->CopyRects(src.get(), nullptr, 0, dst.get(), nullptr), D3DERR_INVALIDCALL);
  source->UnlockRect(0);
  EXPECT_EQ(Pixels(same.get()), before);
  EXPECT_EQ(RefCount(source.get()), 2u);  // the device kept nothing
}

// The media path: a streaming thread writes frames into one texture while the host's thread
// copies each finished frame into another; unlocking publishes the pixels.
TEST_F(DeviceTest, FramesWrittenOnAnotherThreadAreCopiedWhole) {
  auto video = Create(16, 8);
  auto channel = Create(16, 8);
  std::mutex mutex;
  std::condition_variable changed;
  int written = 0, copied = 0;
  constexpr int kFrames = 20;
  std::thread streaming([&] {
    for (int frame = 1; frame <= kFrames; ++frame) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return copied == written; });
      }
      Fill(video.get(), static_cast<std::uint32_t>(frame));
      {
        std::lock_guard lock(mutex);
        written = frame;
      }
      changed.notify_all();
    }
  });
  for (int frame = 1; frame <= kFrames; ++frame) {
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(
          changed.wait_for(lock, std::chrono::seconds(30), [&] { return written == frame; }));
    }
    ASSERT_EQ(device->CopyRects(Level0(video.get()).get(), nullptr, 0, Level0(channel.get()).get(),
                                nullptr),
              D3D_OK);
    const auto pixels = Pixels(channel.get());
    EXPECT_EQ(pixels.front() >> 16 & 0xFF, static_cast<std::uint32_t>(frame));
    EXPECT_EQ(pixels.back(), 0xFF000000u | static_cast<std::uint32_t>(frame) << 16 | 7u << 8 | 15u);
    {
      std::lock_guard lock(mutex);
      copied = frame;
    }
    changed.notify_all();
  }
  streaming.join();
}

// The host writes its texture through its own lock right after a whole copy handed it the
// streaming texture's pixels, while the streaming thread writes its next frame: whichever
// writes in place must see the other's copy out of the shared pixels finished. The two threads
// share nothing else that orders them (the sanitizer tree checks this).
TEST_F(DeviceTest, WritesAfterAWholeCopyWaitForTheOtherSidesCopyOut) {
  auto video = Create(64, 16);
  auto channel = Create(64, 16);
  for (std::uint32_t round = 1; round <= 4; ++round) {
    Fill(video.get(), round);
    ASSERT_EQ(device->CopyRects(Level0(video.get()).get(), nullptr, 0, Level0(channel.get()).get(), nullptr),
              D3D_OK);
    std::atomic<bool> refilled{false};
    std::thread streaming([&] {
      Fill(video.get(), 0x80 + round);
      refilled.store(true, std::memory_order_relaxed);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!refilled.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    Fill(channel.get(), 0x40 + round);
    streaming.join();
    EXPECT_EQ(Pixels(video.get()).back() >> 16 & 0xFF, 0x80 + round);
    EXPECT_EQ(Pixels(channel.get()).back() >> 16 & 0xFF, 0x40 + round);
  }
}

// The lock a caller sees is Direct3D's alone: copies between the same surfaces on another
// thread make a lock wait a moment, never fail.
TEST_F(DeviceTest, LocksDoNotFailWhileAnotherThreadCopies) {
  auto video = Create(16, 8);
  auto channel = Create(16, 8);
  std::atomic<bool> done{false};
  std::thread copier([&] {
    const auto from = Level0(video.get()), to = Level0(channel.get());
    const RECT part{0, 0, 4, 4};
    for (int i = 0; i < 3000; ++i) device->CopyRects(from.get(), i % 2 ? &part : nullptr, i % 2, to.get(), nullptr);
    done = true;
  });
  int failures = 0;
  while (!done) {
    for (IDirect3DTexture8* texture : {video.get(), channel.get()}) {
      D3DLOCKED_RECT locked;
      if (texture->LockRect(0, &locked, nullptr, 0) == D3D_OK)
        texture->UnlockRect(0);
      else
        ++failures;
    }
  }
  copier.join();
  EXPECT_EQ(failures, 0);
}

TEST_F(DeviceTest, RecordsDrawingCallsWithCopiesOfTheirData) {
  struct Vertex {
    float x, y, z, u, v;
  };
  static_assert(sizeof(Vertex) == 20);
  Vertex vertices[2] = {{1, 2, 3, 0, 0}, {4, 5, 6, 1, 0}};
  WORD indices[2] = {0, 1};
  D3DXMATRIX world;
  world._11 = world._22 = world._33 = world._44 = 2;
  world._41 = 7;

  ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZ | D3DFVF_TEX1), D3D_OK);
  ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 2, 1, indices, D3DFMT_INDEX16,
                                           vertices, sizeof(Vertex)),
            D3D_OK);
  // The caller's memory may change or go away after the call.
  vertices[1].x = -1;
  indices[1] = 0;
  world._41 = 0;

  const auto calls = device->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, DeviceCallKind::SetTransform);
  EXPECT_EQ(calls[0].transformState, D3DTS_WORLD);
  EXPECT_EQ(calls[0].matrix._41, 7.0f);
  EXPECT_EQ(calls[0].matrix._22, 2.0f);
  EXPECT_EQ(calls[1].kind, DeviceCallKind::SetVertexShader);
  EXPECT_EQ(calls[1].vertexShader, 0x102u);
  const DeviceCall& draw = calls[2];
  EXPECT_EQ(draw.kind, DeviceCallKind::DrawIndexedPrimitiveUP);
  EXPECT_EQ(draw.primitiveType, D3DPT_LINELIST);
  EXPECT_EQ(draw.minVertexIndex, 0u);
  EXPECT_EQ(draw.numVertices, 2u);
  EXPECT_EQ(draw.primitiveCount, 1u);
  EXPECT_EQ(draw.indexFormat, D3DFMT_INDEX16);
  EXPECT_EQ(draw.vertexStride, 20u);
  EXPECT_EQ(draw.IndexValues(), (std::vector<std::uint32_t>{0, 1}));
  ASSERT_EQ(draw.vertices.size(), 40u);
  Vertex recorded[2];
  std::memcpy(recorded, draw.vertices.data(), 40);
  EXPECT_EQ(recorded[1].x, 4.0f);
  EXPECT_EQ(recorded[1].u, 1.0f);

  device->ClearCalls();
  EXPECT_TRUE(device->Calls().empty());
}

TEST_F(DeviceTest, RefusesDrawingThatReadsOutOfRange) {
  const float vertices[4 * 3] = {};  // four xyz vertices
  const WORD indices16[3] = {0, 1, 2};
  const std::uint32_t indices32[3] = {1, 2, 3};
  struct Case {
    const char* name;
    D3DPRIMITIVETYPE type;
    UINT minVertex, numVertices, primitives;
    const void* indices;
    D3DFORMAT indexFormat;
    const void* vertices;
    UINT stride;
    HRESULT expected;
  };
  const Case cases[] = {
      {"triangle", D3DPT_TRIANGLELIST, 0, 3, 1, indices16, D3DFMT_INDEX16, vertices, 12, D3D_OK},
      {"32-bit indices above minimum", D3DPT_TRIANGLELIST, 1, 3, 1, indices32, D3DFMT_INDEX32,
       vertices, 12, D3D_OK},
      {"index past the vertices", D3DPT_TRIANGLELIST, 0, 2, 1, indices16, D3DFMT_INDEX16, vertices,
       12, D3DERR_INVALIDCALL},
      {"index below the minimum", D3DPT_LINELIST, 1, 2, 1, indices16, D3DFMT_INDEX16, vertices, 12,
       D3DERR_INVALIDCALL},
      {"no primitives", D3DPT_LINELIST, 0, 2, 0, indices16, D3DFMT_INDEX16, vertices, 12,
       D3DERR_INVALIDCALL},
      {"null indices", D3DPT_LINELIST, 0, 2, 1, nullptr, D3DFMT_INDEX16, vertices, 12,
       D3DERR_INVALIDCALL},
      {"null vertices", D3DPT_LINELIST, 0, 2, 1, indices16, D3DFMT_INDEX16, nullptr, 12,
       D3DERR_INVALIDCALL},
      {"not an index format", D3DPT_LINELIST, 0, 2, 1, indices16, D3DFMT_A8R8G8B8, vertices, 12,
       D3DERR_INVALIDCALL},
      {"zero stride", D3DPT_LINELIST, 0, 2, 1, indices16, D3DFMT_INDEX16, vertices, 0,
       D3DERR_INVALIDCALL},
      {"stride below the vertex", D3DPT_LINELIST, 0, 2, 1, indices16, D3DFMT_INDEX16, vertices, 8,
       D3DERR_INVALIDCALL},
      {"unknown primitive", static_cast<D3DPRIMITIVETYPE>(9), 0, 2, 1, indices16, D3DFMT_INDEX16,
       vertices, 12, D3DERR_INVALIDCALL},
  };
  ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZ), D3D_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->ClearCalls();
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(c.type, c.minVertex, c.numVertices, c.primitives,
                                             c.indices, c.indexFormat, c.vertices, c.stride),
              c.expected);
    const auto calls = device->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].result, c.expected);
    EXPECT_EQ(calls[0].vertices.empty(), FAILED(c.expected));
  }
  // Without a vertex format there is no vertex size to read by.
  device->ClearCalls();
  ComPtr<SoftwareDevice> fresh(CreateSoftwareDevice());
  EXPECT_EQ(fresh->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 12), D3DERR_INVALIDCALL);
  D3DXMATRIX m;
  EXPECT_EQ(device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(1), &m), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetTransform(D3DTS_WORLD, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetTransform(D3DTS_WORLDMATRIX(3), &m), D3D_OK);
}

// A draw reads what Direct3D reads: from the first vertex it may use to the end of the last
// one, not a whole stride past it, so vertices against an unreadable page draw; a stride the
// device cannot take is refused before anything is read.
TEST_F(DeviceTest, DrawingReadsExactlyTheVerticesItUses) {
  constexpr UINT kVertex = 12, kStride = 24;  // positions only, in a wider stride
  ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZ), D3D_OK);
  D3DCAPS8 caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  ASSERT_GE(caps.MaxStreamStride, kStride);

  GuardedBytes six(5 * kStride + kVertex, GuardedBytes::Guard::After);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, six.data(), kStride), D3D_OK);
  // Vertices 2 to 4 of an array whose vertices 0 and 1 are unreadable, and whose vertex 4 ends
  // at an unreadable page.
  const WORD indices[3] = {4, 2, 3};
  GuardedBytes front(2 * kStride + kVertex, GuardedBytes::Guard::Before);
  GuardedBytes back(2 * kStride + kVertex, GuardedBytes::Guard::After);
  for (const GuardedBytes* used : {&front, &back}) {
    used->data()[kStride] = 7;  // vertex 3
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 3, 1, indices, D3DFMT_INDEX16,
                                             used->data() - 2 * kStride, kStride),
              D3D_OK);
  }
  GuardedBytes point(kVertex, GuardedBytes::Guard::After);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point.data(), caps.MaxStreamStride), D3D_OK);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point.data(), caps.MaxStreamStride + 1),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point.data(), 0x80000000u), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point.data(), kVertex - 4), D3DERR_INVALIDCALL);

  const auto calls = device->Calls();
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[1].vertices.size(), 5 * kStride + kVertex);
  for (int i : {2, 3}) {
    // The record starts at the first vertex the call may use.
    EXPECT_EQ(calls[i].vertices.size(), 2 * kStride + kVertex);
    EXPECT_EQ(calls[i].vertices[kStride], 7);
  }
  EXPECT_EQ(calls[4].vertices.size(), kVertex);
}

// A vertex's size decides where a draw stops reading, so each part of a format counts.
TEST(VertexFormat, SizeCountsEveryPart) {
  struct Case {
    DWORD fvf;
    UINT size;
  };
  const Case cases[] = {
      {D3DFVF_XYZ, 12},
      {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 24},
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_SPECULAR, 32},
      {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20},
      {0x008, 20},  // XYZB2: two blend weights
      {D3DFVF_XYZB5, 32},
      {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE1(1), 28},
      {D3DFVF_XYZ | 0x900, 0},  // nine texture coordinate sets
      {D3DFVF_DIFFUSE, 0},      // no position
  };
  for (const Case& c : cases) EXPECT_EQ(FvfVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

}  // namespace
