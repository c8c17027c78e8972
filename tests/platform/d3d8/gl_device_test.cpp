// The OpenGL device drawing for real: pictures read back after Present.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/d3d8/gl_context.h"
#include "platform/d3d8/gl_device.h"
#include "platform/d3d8/texture_readback.h"
#include "tests/platform/d3d8/d3d8_test_support.h"
#include "tests/platform/d3d8/guarded_bytes.h"

namespace {

constexpr UINT kSize = 64;

struct TexturedVertex {
  float x, y, z, u, v;
};
struct ColouredVertex {
  float x, y, z;
  D3DCOLOR colour;
};

std::uint32_t Channel(std::uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// Whether every channel of two ARGB colours differs by at most tolerance.
::testing::AssertionResult Near(std::uint32_t got, std::uint32_t want, std::uint32_t tolerance) {
  for (int shift : {0, 8, 16, 24}) {
    const int a = static_cast<int>(Channel(got, shift)), b = static_cast<int>(Channel(want, shift));
    if (std::abs(a - b) > static_cast<int>(tolerance))
      return ::testing::AssertionFailure() << std::hex << "0x" << got << " is not near 0x" << want;
  }
  return ::testing::AssertionSuccess();
}

class GlDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    D3DPRESENT_PARAMETERS parameters{kSize, kSize, D3DFMT_A8R8G8B8, 1};
    device.reset(CreateGlDevice(parameters, &error));
    if (!device) GTEST_SKIP() << "no OpenGL through EGL on this machine: " << error;
  }

  // Draws a quad over the whole back buffer (identity transforms) and presents.
  void DrawFullQuad(D3DCOLOR background = 0xFF000000) {
    const TexturedVertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZ | D3DFVF_TEX1), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }

  std::uint32_t Pixel(UINT x, UINT y) const {
    std::vector<std::uint32_t> picture;
    UINT w = 0, h = 0;
    device->PresentedPicture(&picture, &w, &h);
    return x < w && y < h ? picture[std::size_t{y} * w + x] : 0;
  }

  // A texture of one colour, given as bytes of one pixel in the format's memory layout.
  ComPtr<IDirect3DTexture8> Solid(D3DFORMAT format, const std::vector<BYTE>& pixel, UINT size = 4) {
    IDirect3DTexture8* made = nullptr;
    EXPECT_EQ(device->CreateTexture(size, size, 1, 0, format, D3DPOOL_MANAGED, &made), D3D_OK);
    ComPtr<IDirect3DTexture8> texture(made);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < size; ++y)
      for (UINT x = 0; x < size; ++x)
        std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * pixel.size(), pixel.data(), pixel.size());
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    return texture;
  }

  ComPtr<GlDevice> device;
};

struct FormatCase {
  D3DFORMAT format;
  std::vector<BYTE> pixel;  // memory bytes of one pixel
  std::uint32_t expected;   // ARGB on screen
  const char* name;
};

class GlDeviceFormats : public GlDeviceTest, public ::testing::WithParamInterface<FormatCase> {};

// Each format the media texture makes reaches the screen with its colour, and formats without
// alpha read as opaque whatever their spare bits hold.
TEST_P(GlDeviceFormats, TexturedQuadShowsTheTextureColour) {
  const FormatCase& c = GetParam();
  ComPtr<IDirect3DTexture8> texture = Solid(c.format, c.pixel);
  ASSERT_EQ(device->SetTexture(0, texture.get()), D3D_OK);
  DrawFullQuad();
  EXPECT_TRUE(Near(Pixel(kSize / 2, kSize / 2), c.expected, 4));
  EXPECT_TRUE(Near(Pixel(1, kSize - 2), c.expected, 4));
}

INSTANTIATE_TEST_SUITE_P(
    MediaTextureFormats, GlDeviceFormats,
    ::testing::Values(FormatCase{D3DFMT_A8R8G8B8, {0x30, 0x80, 0xC0, 0xFF}, 0xFFC08030, "A8R8G8B8"},
                      FormatCase{D3DFMT_X8R8G8B8, {0x30, 0x80, 0xC0, 0x00}, 0xFFC08030, "X8R8G8B8"},
                      // red 31, green 0, blue 31: 1111 1000 0001 1111
                      FormatCase{D3DFMT_R5G6B5, {0x1F, 0xF8}, 0xFFFF00FF, "R5G6B5"},
                      // alpha 1, red 0, green 31, blue 0: 1000 0011 1110 0000
                      FormatCase{D3DFMT_A1R5G5B5, {0xE0, 0x83}, 0xFF00FF00, "A1R5G5B5"},
                      FormatCase{D3DFMT_X1R5G5B5, {0xE0, 0x03}, 0xFF00FF00, "X1R5G5B5"}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows come back top first, as Direct3D numbers them: a texture whose top half is red shows
// red at the top of the picture.
TEST_F(GlDeviceTest, PictureIsTopRowFirst) {
  IDirect3DTexture8* made = nullptr;
  ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made), D3D_OK);
  ComPtr<IDirect3DTexture8> texture(made);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  const std::uint32_t rows[2] = {0xFFFF0000, 0xFF0000FF};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + 4 * x, &rows[y], 4);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  device->SetTexture(0, texture.get());
  DrawFullQuad();
  EXPECT_TRUE(Near(Pixel(kSize / 2, 4), 0xFFFF0000, 2));
  EXPECT_TRUE(Near(Pixel(kSize / 2, kSize - 4), 0xFF0000FF, 2));
}

struct CullCase {
  DWORD mode;
  bool clockwiseDrawn, counterClockwiseDrawn;
};

class GlDeviceCulling : public GlDeviceTest, public ::testing::WithParamInterface<CullCase> {};

// Winding is judged on screen as Direct3D sees it (rows downward); the default culls
// counter-clockwise triangles.
TEST_P(GlDeviceCulling, CullsByScreenWinding) {
  const CullCase& c = GetParam();
  // Left triangle clockwise on screen, right one counter-clockwise.
  const ColouredVertex triangles[6] = {{-0.9f, 0.9f, 0.5f, 0xFFFFFFFF}, {-0.1f, -0.9f, 0.5f, 0xFFFFFFFF},
                                       {-0.9f, -0.9f, 0.5f, 0xFFFFFFFF}, {0.1f, 0.9f, 0.5f, 0xFFFFFFFF},
                                       {0.1f, -0.9f, 0.5f, 0xFFFFFFFF},  {0.9f, -0.9f, 0.5f, 0xFFFFFFFF}};
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
  if (c.mode != 0) {
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, c.mode), D3D_OK);
  }
  device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, triangles, sizeof triangles[0]), D3D_OK);
  device->EndScene();
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(Pixel(kSize / 4 - 4, kSize * 3 / 4) == 0xFFFFFFFF, c.clockwiseDrawn);
  EXPECT_EQ(Pixel(kSize * 3 / 4 + 4, kSize * 3 / 4) == 0xFFFFFFFF, c.counterClockwiseDrawn);
}

INSTANTIATE_TEST_SUITE_P(Modes, GlDeviceCulling,
                         ::testing::Values(CullCase{0, true, false}, CullCase{D3DCULL_CCW, true, false},
                                           CullCase{D3DCULL_CW, false, true}, CullCase{D3DCULL_NONE, true, true}));

// The nearer of two overlapping quads wins whichever is drawn first.
TEST_F(GlDeviceTest, DepthTestKeepsTheNearerSurface) {
  const auto quad = [](float z, D3DCOLOR colour) {
    std::vector<ColouredVertex> v{{-1, 1, z, colour}, {1, 1, z, colour}, {-1, -1, z, colour}, {1, -1, z, colour}};
    return v;
  };
  for (bool nearFirst : {true, false}) {
    const auto nearQuad = quad(0.2f, 0xFF00FF00), farQuad = quad(0.8f, 0xFFFF0000);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    for (const auto* q : nearFirst ? std::vector{&nearQuad, &farQuad} : std::vector{&farQuad, &nearQuad})
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q->data(), sizeof(ColouredVertex));
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Pixel(kSize / 2, kSize / 2), 0xFF00FF00u) << "near quad drawn first: " << nearFirst;
  }
}

// A texture reaches OpenGL once per change, however often it was copied into or drawn.
TEST_F(GlDeviceTest, UploadsATextureOncePerChange) {
  ComPtr<IDirect3DTexture8> source = Solid(D3DFMT_A8R8G8B8, {0, 0, 0xFF, 0xFF});
  ComPtr<IDirect3DTexture8> shown = Solid(D3DFMT_A8R8G8B8, {0xFF, 0, 0, 0xFF});
  IDirect3DSurface8 *from = nullptr, *to = nullptr;
  ASSERT_EQ(source->GetSurfaceLevel(0, &from), D3D_OK);
  ASSERT_EQ(shown->GetSurfaceLevel(0, &to), D3D_OK);
  device->SetTexture(0, shown.get());
  DrawFullQuad();
  EXPECT_TRUE(Near(Pixel(kSize / 2, kSize / 2), 0xFF0000FF, 2));
  const std::uint64_t before = device->Counters().levelUploads;
  DrawFullQuad();
  EXPECT_EQ(device->Counters().levelUploads, before) << "an unchanged texture went up again";

  ASSERT_EQ(device->CopyRects(from, nullptr, 0, to, nullptr), D3D_OK);
  ASSERT_EQ(device->CopyRects(from, nullptr, 0, to, nullptr), D3D_OK);
  DrawFullQuad();
  DrawFullQuad();
  EXPECT_EQ(device->Counters().levelUploads, before + 1);
  EXPECT_TRUE(Near(Pixel(kSize / 2, kSize / 2), 0xFFFF0000, 2));

  // The copy holds whatever the source is written with afterwards.
  std::vector<std::uint32_t> copied, after;
  UINT width, height;
  ASSERT_EQ(ReadTextureArgb(shown.get(), &copied, &width, &height), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(from->LockRect(&locked, nullptr, 0), D3D_OK);
  std::memset(locked.pBits, 0, static_cast<std::size_t>(locked.Pitch) * 4);
  from->UnlockRect();
  ASSERT_EQ(ReadTextureArgb(shown.get(), &after, &width, &height), D3D_OK);
  EXPECT_EQ(after, copied);
  from->Release();
  to->Release();
}

// Calls that would draw from bad data or outside a scene fail and draw nothing.
TEST_F(GlDeviceTest, RefusesBadDrawsWithoutDrawing) {
  const ColouredVertex v[3] = {{-1, -1, 0.5f, 0xFFFFFFFF}, {1, -1, 0.5f, 0xFFFFFFFF}, {0, 1, 0.5f, 0xFFFFFFFF}};
  const std::uint16_t outOfRange[3] = {0, 1, 3};
  device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof v[0]), D3DERR_INVALIDCALL) << "outside a scene";
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, outOfRange, D3DFMT_INDEX16, v, sizeof v[0]),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 8), D3DERR_INVALIDCALL) << "stride below the format";
  EXPECT_EQ(device->SetVertexShader(0x004), D3DERR_INVALIDCALL) << "pre-transformed positions";
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Pixel(kSize / 2, kSize / 2), 0xFF000000u);
  EXPECT_EQ(device->Counters().draws, 0u);
}

// A lost device draws nothing and cannot present until reset; its managed textures come back
// with their contents.
TEST_F(GlDeviceTest, TexturesSurviveLossAndReset) {
  ComPtr<IDirect3DTexture8> texture = Solid(D3DFMT_X8R8G8B8, {0x10, 0x90, 0x50, 0});
  device->SetTexture(0, texture.get());
  DrawFullQuad();
  ASSERT_TRUE(Near(Pixel(kSize / 2, kSize / 2), 0xFF509010, 2));

  device->LoseDevice();
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0), D3D_OK);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);

  D3DPRESENT_PARAMETERS parameters{kSize, kSize, D3DFMT_A8R8G8B8, 1};
  ASSERT_EQ(device->Reset(&parameters), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  IDirect3DBaseTexture8* bound = nullptr;
  device->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr) << "reset unbinds";
  device->SetTexture(0, texture.get());
  DrawFullQuad();
  EXPECT_TRUE(Near(Pixel(kSize / 2, kSize / 2), 0xFF509010, 2));
}

// Vertices are read as Direct3D reads them, to the end of the last one used; a stride OpenGL
// cannot take is refused, not reported drawn.
TEST_F(GlDeviceTest, DrawingReadsExactlyTheVerticesItUses) {
  struct Position {
    float x, y, z;
  };
  constexpr UINT kStride = 24;  // each position followed by bytes the format does not use
  const auto place = [](BYTE* at, Position p) { std::memcpy(at, &p, sizeof p); };
  D3DCAPS8 caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  ASSERT_GE(caps.MaxStreamStride, kStride);
  GuardedBytes strip(3 * kStride + sizeof(Position), GuardedBytes::Guard::After);
  const Position corners[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
  for (int i = 0; i < 4; ++i) place(strip.data() + i * kStride, corners[i]);
  // Vertices 2 to 4 of an array whose first two lie in an unreadable page.
  GuardedBytes front(2 * kStride + sizeof(Position), GuardedBytes::Guard::Before);
  for (int i = 0; i < 3; ++i) place(front.data() + i * kStride, corners[i + 1]);
  const WORD indices[3] = {2, 3, 4};
  GuardedBytes point(sizeof(Position), GuardedBytes::Guard::After);

  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZ), D3D_OK);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip.data(), kStride), D3D_OK);
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 3, 1, indices, D3DFMT_INDEX16,
                                           front.data() - 2 * kStride, kStride),
            D3D_OK);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point.data(), caps.MaxStreamStride), D3D_OK);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point.data(), caps.MaxStreamStride + 1),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point.data(), 4096), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point.data(), 0x80000000u), D3DERR_INVALIDCALL);
  device->EndScene();
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(Pixel(kSize / 2, kSize / 2), 0xFFFFFFFFu);
  EXPECT_EQ(device->Counters().draws, 3u);
}

// A device serves whichever thread calls it, one at a time: one made on a thread that has
// ended draws here, and another thread may draw and present after this one did.
TEST_F(GlDeviceTest, DrawsFromAnyThreadOneAtATime) {
  device.reset();
  std::string error;
  std::thread([&] {
    D3DPRESENT_PARAMETERS parameters{kSize, kSize, D3DFMT_A8R8G8B8, 1};
    device.reset(CreateGlDevice(parameters, &error));
  }).join();
  ASSERT_TRUE(device) << error;
  ComPtr<IDirect3DTexture8> texture = Solid(D3DFMT_A8R8G8B8, {0, 0, 0xFF, 0xFF});
  ASSERT_EQ(device->SetTexture(0, texture.get()), D3D_OK);
  DrawFullQuad();
  EXPECT_TRUE(Near(Pixel(kSize / 2, kSize / 2), 0xFFFF0000, 2));
  std::thread([&] { DrawFullQuad(); }).join();
  EXPECT_EQ(device->Counters().presents, 2u);
  DrawFullQuad(0xFF00FF00);
  EXPECT_EQ(device->Counters().draws, 3u);
}

// Destroying a device on a thread that never drew with it frees its context there.
TEST_F(GlDeviceTest, DestroyedOnAnotherThreadFreesItsContext) {
  ComPtr<IDirect3DTexture8> texture = Solid(D3DFMT_A8R8G8B8, {1, 2, 3, 4});
  device->SetTexture(0, texture.get());
  DrawFullQuad();
  const int before = GlContext::LiveCount();
  std::thread([&] { device.reset(); }).join();
  EXPECT_EQ(GlContext::LiveCount(), before - 1);
}

// A texture written on another thread, a frame per drawn frame, and read there in between,
// while the device uploads it: the other thread's locks wait for the upload, never fail.
TEST_F(GlDeviceTest, LocksDoNotFailWhileTheDeviceUploads) {
  constexpr int kSide = 512;  // an upload long enough for locks to meet it
  ComPtr<IDirect3DTexture8> texture = Solid(D3DFMT_A8R8G8B8, {0, 0, 0xFF, 0xFF}, kSide);
  ASSERT_EQ(device->SetTexture(0, texture.get()), D3D_OK);
  std::atomic<int> drawn{0};
  std::atomic<bool> done{false};
  int failures = 0;
  std::thread other([&] {
    int written = -1;
    while (!done) {
      D3DLOCKED_RECT locked;
      if (const int frame = drawn; frame > written) {
        written = frame;
        if (texture->LockRect(0, &locked, nullptr, 0) != D3D_OK) {
          ++failures;
          continue;
        }
        for (int y = 0; y < kSide; ++y)
          std::memset(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, frame, 4 * kSide);
        texture->UnlockRect(0);
      }
      if (texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK)
        texture->UnlockRect(0);
      else
        ++failures;
      std::this_thread::yield();
    }
  });
  for (int frame = 1; frame <= 60; ++frame) {
    DrawFullQuad();
    drawn = frame;
  }
  done = true;
  other.join();
  EXPECT_EQ(failures, 0);
}

// Textures may outlive the device; releasing them afterwards is safe, and the device's
// texture count follows them.
TEST_F(GlDeviceTest, TexturesOutliveTheDevice) {
  ComPtr<IDirect3DTexture8> texture = Solid(D3DFMT_A8R8G8B8, {1, 2, 3, 4});
  device->SetTexture(0, texture.get());
  DrawFullQuad();
  EXPECT_EQ(device->LiveTextureCount(), 1);
  device.reset();
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<BYTE*>(locked.pBits)[2], 3);
  texture->UnlockRect(0);
}

}  // namespace
