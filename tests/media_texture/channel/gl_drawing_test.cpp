// The media texture on the OpenGL device: the decoded frame drawn on a quad and read back.
#include <gtest/gtest.h>

#include "platform/d3d8/gl_device.h"
#include "tests/media_texture/channel/media_scene.h"

namespace {

using media_scene::ClipFrameArgb;
using media_scene::TempFolder;
using media_scene::WaitFor;

constexpr UINT kSize = 64;

struct TexturedVertex {
  float x, y, z, u, v;
};

// A host whose device is the OpenGL one, and a media texture channel in it.
class GlScene {
 public:
  GlScene() {
    RegisterFfmpegFilters();
    engine.errorMessage.SetEcho(false);
    engine.secondMessage.SetEcho(false);
    if (!engine.GetDirectGraphics().CreateDevice(DeviceKind::OpenGL, kSize, kSize, &error)) return;
    device = dynamic_cast<GlDevice*>(engine.GetDirectGraphics().GetDevice());
    channel = static_cast<Kv_DX8_MediaTexture*>(engine.CreateChannel(MakeGuid(type_guids::kMediaTexture)));
  }

  // The clip opened paused, its first frame waiting in the renderer.
  bool OpenPaused(const media_scene::fs::path& clip) {
    channel->SetPlayLoad(false);
    std::string text = clip.string();
    if (!channel->LoadTextureFromFile(text.data())) return false;
    channel->PausePlayback();
    return WaitFor([&] { return Renderer() && Renderer()->IsFrameReady(); });
  }
  TextureRenderer* Renderer() const { return channel->player->GetRenderer(); }

  // Binds the channel on stage 0 as a consumer does and draws it over the whole picture.
  void DrawChannel() {
    const TexturedVertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    channel->SetTexture(0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_TEX1);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    device->EndScene();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }

  // The picture matches frame n of the clip, sampled where the quad maps each checked pixel
  // (point sampling; the points lie well inside their texels).
  void ExpectFrameShown(int n) const {
    const std::vector<std::uint32_t> frame = ClipFrameArgb(n);
    const int w = TestMedia::kLosslessWidth, h = TestMedia::kLosslessHeight;
    std::vector<std::uint32_t> picture;
    UINT pw = 0, ph = 0;
    device->PresentedPicture(&picture, &pw, &ph);
    ASSERT_EQ(pw, kSize);
    for (UINT py : {8u, 32u, 56u})
      for (UINT px : {8u, 32u, 56u}) {
        const int tx = static_cast<int>((px + 0.5) / kSize * w), ty = static_cast<int>((py + 0.5) / kSize * h);
        const std::uint32_t want = frame[static_cast<std::size_t>(ty * w + tx)], got = picture[py * pw + px];
        for (int shift : {0, 8, 16})
          EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 3)
              << "pixel " << px << ", " << py;
      }
  }

  std::string error;
  HxEngine engine;
  GlDevice* device = nullptr;
  Kv_DX8_MediaTexture* channel = nullptr;
};

#define SKIP_WITHOUT_GL(scene) \
  if (!(scene).device) GTEST_SKIP() << "no OpenGL through EGL on this machine: " << (scene).error

TEST(MediaTextureGl, QuadShowsTheDecodedFrame) {
  TempFolder folder;
  GlScene s;
  SKIP_WITHOUT_GL(s);
  ASSERT_NE(s.channel, nullptr);
  ASSERT_TRUE(s.OpenPaused(folder.PutClip("clip.avi")));
  s.DrawChannel();
  s.ExpectFrameShown(0);
}

// Playing, each new video frame reaches OpenGL at most once, however often it is drawn.
TEST(MediaTextureGl, UploadsAtMostOncePerNewFrame) {
  TempFolder folder;
  GlScene s;
  SKIP_WITHOUT_GL(s);
  ASSERT_TRUE(s.OpenPaused(folder.PutClip("clip.avi")));
  s.DrawChannel();
  const std::uint64_t first = s.device->Counters().levelUploads;
  const long renderedBefore = s.Renderer()->FramesRendered();
  s.channel->StartPlayback();
  for (int i = 0; i < 60; ++i) {
    // Some draws come with a frame waiting, others without.
    if (i % 3 == 0) {
      ASSERT_TRUE(WaitFor([&] { return s.Renderer()->IsFrameReady(); }));
    }
    s.DrawChannel();
  }
  // Stopped, no frame is still on its way into the texture, so the count is final.
  s.channel->StopPlayback();
  const std::uint64_t uploads = s.device->Counters().levelUploads - first;
  const long rendered = s.Renderer()->FramesRendered() - renderedBefore;
  EXPECT_GE(uploads, 20u);
  // Playing starts with a seek to the start, whose first frame is shown once while the graph
  // is still paused and then again at its time: one upload more than frames rendered.
  EXPECT_LE(uploads, static_cast<std::uint64_t>(rendered) + 1);
  EXPECT_LT(rendered, 60) << "frames came as fast as the draws, so the bound shows nothing";
}

// After the device is lost, the channel lets its texture go (InvalidateDeviceObjects); once
// the device is reset, the next SetTexture opens the media again and the frame shows.
TEST(MediaTextureGl, ShowsTheFrameAgainAfterDeviceLossAndReset) {
  TempFolder folder;
  GlScene s;
  SKIP_WITHOUT_GL(s);
  ASSERT_TRUE(s.OpenPaused(folder.PutClip("clip.avi")));
  s.DrawChannel();
  s.ExpectFrameShown(0);

  s.device->LoseDevice();
  ASSERT_EQ(s.device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  s.channel->InvalidateDeviceObjects();
  EXPECT_FALSE(s.channel->GetIsRenderReady());
  D3DPRESENT_PARAMETERS parameters{kSize, kSize, D3DFMT_X8R8G8B8, 1};
  ASSERT_EQ(s.device->Reset(&parameters), D3D_OK);

  s.channel->SetTexture(0);  // opens the file again, paused as before
  ASSERT_TRUE(s.channel->GetIsRenderReady());
  s.channel->PausePlayback();
  ASSERT_TRUE(WaitFor([&] { return s.Renderer()->IsFrameReady(); }));
  s.DrawChannel();
  s.ExpectFrameShown(0);
}

}  // namespace
