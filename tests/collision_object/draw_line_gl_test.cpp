// The collision object's debug line drawn by the OpenGL device, read back from the picture.
#include <gtest/gtest.h>

#include "collision_object/kv_dx8_collision_object.h"
#include "platform/d3d8/gl_device.h"
#include "tests/collision_object/scene.h"

namespace {

using Scene = collision_scene::Scene<Kv_DX8_CollisionObject>;
constexpr UINT kSize = 64;

// Under an orthographic projection of x and y in [-4, 4] and a world matrix moving the object
// by (1, 0, 0), the segment (-1, 0) to (-1, 2) in the object's space is the screen's middle
// column from its centre up to a quarter of the height; nothing else is lit.
TEST(CollisionObjectDrawLineGl, LineLandsOnTheExpectedPixels) {
  Scene s;
  std::string error;
  if (!s.engine.GetDirectGraphics().CreateDevice(DeviceKind::OpenGL, kSize, kSize, &error))
    GTEST_SKIP() << "no OpenGL through EGL on this machine: " << error;
  auto* device = dynamic_cast<GlDevice*>(s.engine.GetDirectGraphics().GetDevice());
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(s.Link());
  D3DXMATRIX world, identity, projection;
  D3DXMatrixTranslation(&world, 1, 0, 0);
  s.object->SetWorldMatrix(world);
  D3DXMatrixIdentity(&identity);
  D3DXMatrixScaling(&projection, 0.25f, 0.25f, 1);
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetTransform(D3DTS_PROJECTION, &projection);

  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
  s.collision->DrawLine({-1, 0, 0.5f}, {-1, 2, 0.5f});
  device->EndScene();
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(device->Counters().draws, 1u);

  std::vector<std::uint32_t> picture;
  UINT w = 0, h = 0;
  device->PresentedPicture(&picture, &w, &h);
  ASSERT_EQ(w, kSize);
  const auto lit = [&](UINT x, UINT y) { return (picture[y * w + x] & 0xFFFFFF) != 0; };
  // Rasterisation may put a line on either side of a pixel boundary: one pixel of slack.
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) {
      const bool onLine = x >= kSize / 2 - 1 && x <= kSize / 2 && y >= kSize / 4 - 1 && y <= kSize / 2;
      if (!onLine) {
        ASSERT_FALSE(lit(x, y)) << "stray pixel at " << x << ", " << y;
      }
    }
  for (UINT y = kSize / 4 + 1; y < kSize / 2 - 1; ++y)
    EXPECT_TRUE(lit(kSize / 2 - 1, y) || lit(kSize / 2, y)) << "gap at row " << y;
}

}  // namespace
