#pragma once
// Draws the walk through the host's OpenGL device: the level lit by one fixed light, the
// ellipsoid, the media texture on a screen standing in the level, and the debug lines of
// the segment queries each frame makes against the collision objects, seen by a camera
// following behind the ellipsoid.

#include <cstdint>
#include <vector>

#include "apps/debug_lines.h"
#include "apps/demo_scene.h"
#include "apps/level_geometry.h"
#include "platform/d3d8/gl_device.h"

class WalkRenderer {
 public:
  // device draws; scene gives the collision objects for the queries and the media texture
  // (which may be null). The level's geometry is shaded once, here.
  // lines draws the collision objects' debug lines.
  WalkRenderer(GlDevice* device, DemoScene& scene, const LevelDescription& level, const DebugLines& lines, UINT width,
               UINT height);

  // Draws and presents one frame with the ellipsoid at position moving along heading (its
  // horizontal direction; a short one keeps the previous). False when the device refused.
  bool DrawFrame(const D3DXVECTOR3& position, const D3DXVECTOR3& heading);
  // The picture of the last frame, 0xAARRGGBB, top row first.
  const std::vector<std::uint32_t>& Picture(UINT* width, UINT* height);
  // How much of the picture the media screen took in the last frame, 0 to 1 (0: not in view).
  float ScreenShare() const { return screenShare_; }
  // Whether the whole media screen was in the picture.
  bool ScreenWhole() const { return screenWhole_; }
  // Segment queries made so far and how many of them hit.
  int Queries() const { return queries_; }
  int Hits() const { return hits_; }

 private:
  struct Vertex {
    float x, y, z;
    D3DCOLOR colour;
  };
  struct ScreenVertex {
    float x, y, z, u, v;
  };
  struct ShadedObject {
    D3DXMATRIX world;
    std::vector<Vertex> vertices;  // a triangle list in the object's space
  };

  void SetCamera(const D3DXVECTOR3& position);
  void DrawLevel();
  void DrawEllipsoid(const D3DXVECTOR3& position);
  void DrawScreen();
  void QueryAndDrawSegment(const D3DXVECTOR3& from, const D3DXVECTOR3& along);

  GlDevice* device_;
  DemoScene& scene_;
  const DebugLines& lines_;
  D3DXVECTOR3 radius_;
  float levelSize_;
  float aspect_;
  std::vector<ShadedObject> objects_;
  std::vector<Vertex> sphere_;        // unit sphere, shaded
  ScreenVertex screen_[4];
  D3DXVECTOR3 heading_{0, 0, 1};
  std::vector<std::uint32_t> picture_;
  int queries_ = 0, hits_ = 0;
  float screenShare_ = 0;
  bool screenWhole_ = false;
  D3DXMATRIX viewProjection_;
};
