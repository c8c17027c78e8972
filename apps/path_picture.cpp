/*
 * Draws a run into one ARGB canvas, with the view from above, the view from the side and a legend
 * stacked top to bottom, and can write it as PNG. SceneBounds of the objects and path fixes one
 * scale for both views, so the picture is always kWidth wide and its height follows the scene's
 * depth and height. Each View pairs a projection with the direction towards the viewer.
 * DrawObjects uses that direction to cull and shade the triangles, and DrawPath draws the path's
 * segments over them with the same projection.
 */
#include "apps/path_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "platform/d3d8/png_writer.h"

namespace {

constexpr int kWidth = 760;
constexpr int kMargin = 14;
constexpr int kTitle = 22;
constexpr std::uint32_t kBackground = 0xFF1C1F26;
constexpr std::uint32_t kLabel = 0xFFD8DCE4;
// Objects after the fourth reuse the last colour, through the min with 3 in DrawObjects.
constexpr std::uint32_t kObjectColours[] = {0xFF8FA3B8, 0xFFC08A4A, 0xFF9BB88F, 0xFFB88FB0};

struct Bounds {
  D3DXVECTOR3 lo, hi;
  void Add(const D3DXVECTOR3& p) {
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], p[i]);
      hi[i] = std::max(hi[i], p[i]);
    }
  }
};

// A view maps world points to the picture: across, down, and depth (smaller is nearer).
struct View {
  std::function<ScreenPoint(const D3DXVECTOR3&)> project;
  D3DXVECTOR3 towardsViewer;
  bool outlineEdgeOn;  // draw faces seen edge-on (walls from above) as lines
};

constexpr std::uint32_t kEdgeOn = 0xFFE6EAF0;
constexpr std::uint32_t kContact = 0xFF0A0A0A;
// Outside the speed scale (blue to red through green), so that neither reads as a speed.
constexpr std::uint32_t kContactSample = 0xFF8A8F98;
constexpr std::uint32_t kFall = 0xFFE040E0;

// A frame without contact that went down: in the air, off an edge or a step.
bool Falling(const PathSample& from, const PathSample& to) { return !to.collided && to.position.y < from.position.y; }

Bounds SceneBounds(const std::vector<LevelObject>& objects, const std::vector<PathSample>& path) {
  // Starting from inverted extremes lets the first point set both corners; an object whose bounds
  // come back with lo.x > hi.x is taken as empty and skipped.
  Bounds b{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
  for (const LevelObject& object : objects) {
    D3DXVECTOR3 lo, hi;
    WorldBounds(object, &lo, &hi);
    if (lo.x <= hi.x) {
      b.Add(lo);
      b.Add(hi);
    }
  }
  for (const PathSample& s : path) b.Add(s.position);
  // With no objects and no samples the bounds are still inverted, so a cube from -1 to 1 is used
  // instead, giving both views a nonzero size.
  if (b.lo.x > b.hi.x) b = {{-1, -1, -1}, {1, 1, 1}};
  return b;
}

void DrawObjects(ArgbCanvas& canvas, const std::vector<LevelObject>& objects, const View& view, const Bounds& b) {
  // The light comes from above and towards -x, -z. lit ranges from 0.45 to 1, and raised from 0.7
  // for faces at the lowest y to 1 at the highest, so a fully lit top face keeps its colour
  // unchanged.
  D3DXVECTOR3 light{-0.3f, 0.85f, -0.45f};
  D3DXVec3Normalize(&light, &light);
  const float height = std::max(b.hi.y - b.lo.y, 1e-6f);
  for (std::size_t k = 0; k < objects.size(); ++k) {
    const LevelObject& object = objects[k];
    const std::uint32_t colour = kObjectColours[std::min<std::size_t>(k, 3)];
    for (const Triangle& local : object.triangles) {
      Triangle t;
      D3DXVec3TransformCoord(&t.a, &local.a, &object.world);
      D3DXVec3TransformCoord(&t.b, &local.b, &object.world);
      D3DXVec3TransformCoord(&t.c, &local.c, &object.world);
      D3DXVECTOR3 n = FaceNormal(t);
      D3DXVec3Normalize(&n, &n);
      const float facing = D3DXVec3Dot(&n, &view.towardsViewer);
      // Faces within about 3 degrees of edge-on (|cos| < 0.05) are outlined rather than filled,
      // which shows walls in the view from above; in the side view they go on to the facing test.
      if (view.outlineEdgeOn && std::fabs(facing) < 0.05f) {
        // Within this block a, b and c are screen points, and b hides the bounds only here.
        const ScreenPoint a = view.project(t.a), b = view.project(t.b), c = view.project(t.c);
        canvas.Line(a.x, a.y, b.x, b.y, kEdgeOn, 2);
        canvas.Line(b.x, b.y, c.x, c.y, kEdgeOn, 2);
        canvas.Line(c.x, c.y, a.x, a.y, kEdgeOn, 2);
        continue;
      }
      if (facing <= 0) continue;  // seen from behind
      const float lit = 0.45f + 0.55f * std::max(0.0f, D3DXVec3Dot(&n, &light));
      const float raised = 0.7f + 0.3f * ((t.a.y + t.b.y + t.c.y) / 3 - b.lo.y) / height;
      canvas.Triangle(view.project(t.a), view.project(t.b), view.project(t.c), Shade(colour, lit * raised));
    }
  }
}

void DrawPath(ArgbCanvas& canvas, const std::vector<PathSample>& path, const View& view, float topSpeed,
              float sideways) {
  // Frames with a collision get a dark edge under their stretch of the path.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (!path[i].collided) continue;
    const ScreenPoint p = view.project(path[i - 1].position), q = view.project(path[i].position);
    canvas.Line(p.x, p.y, q.x, q.y, kContact, 6.0f);
  }
  // This pass runs after all the contact edges, so the 3-pixel line sits on the 6-pixel dark edge.
  // Falling segments take kFall, and the rest divide speed by the run's top speed, so the fastest
  // frame is at the red end.
  for (std::size_t i = 1; i < path.size(); ++i) {
    const ScreenPoint p = view.project(path[i - 1].position), q = view.project(path[i].position);
    const std::uint32_t colour = Falling(path[i - 1], path[i]) ? kFall : HeatColour(path[i].speed / topSpeed);
    canvas.Line(p.x, p.y, q.x, q.y, colour, 3.0f);
  }
  for (const PathSample& s : path) {
    // A ring marks a collided sample whose horizontal correction exceeds sideways, a fifth of the
    // longest step. With a longest step of 0.5, corrections over 0.1 across the ground get a ring;
    // mostly vertical ones, such as standing on a floor, do not.
    if (!s.collided || std::hypot(s.correction.x, s.correction.z) <= sideways) continue;
    const ScreenPoint p = view.project(s.position);
    canvas.Ring(p.x, p.y, 5, 0xFFFFFFFF);
  }
}

void DrawLegend(ArgbCanvas& canvas, int top, float topSpeed) {
  int x = kMargin;
  x += canvas.Text(x, top, "SPEED 0 ", kLabel, 2);
  // The gradient is 160 one-pixel bars from HeatColour(0) to HeatColour(1), and the text after it
  // gives the speed that maps to 1.
  for (int i = 0; i < 160; ++i) canvas.Rectangle(x + i, top, x + i + 1, top + 14, HeatColour(i / 159.0f));
  x += 168;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f/FRAME", topSpeed);
  x += canvas.Text(x, top, text, kLabel, 2) + 14;
  canvas.Line(x, top + 7, x + 18, top + 7, kContact, 6.0f);
  canvas.Line(x, top + 7, x + 18, top + 7, kContactSample, 3.0f);
  x += 24;
  x += canvas.Text(x, top, "CONTACT", kLabel, 2) + 14;
  canvas.Line(x, top + 7, x + 18, top + 7, kFall, 3.0f);
  x += 24;
  x += canvas.Text(x, top, "FALL", kLabel, 2) + 14;
  canvas.Ring(x + 5, top + 7, 5, 0xFFFFFFFF);
  canvas.Text(x + 16, top, "SIDE HIT", kLabel, 2);
}

}  // namespace

ArgbCanvas DrawPathPicture(const std::vector<LevelObject>& objects, const std::vector<PathSample>& path) {
  const Bounds b = SceneBounds(objects, path);
  // The larger of the x and z extents fills the width between the margins. A 20 by 10 level gives
  // scale (760-28)/20 = 36.6 pixels per unit and a top view 366 pixels tall; the side view gets at
  // least 40 pixels.
  const float span = std::max({b.hi.x - b.lo.x, b.hi.z - b.lo.z, 1e-3f});
  const float scale = (kWidth - 2 * kMargin) / span;
  const int topHeight = static_cast<int>(std::ceil((b.hi.z - b.lo.z) * scale));
  const int sideHeight = std::max(40, static_cast<int>(std::ceil((b.hi.y - b.lo.y) * scale)));
  const int topOrigin = kTitle + kMargin;
  const int sideOrigin = topOrigin + topHeight + kMargin + kTitle;
  const int legendTop = sideOrigin + sideHeight + kMargin;
  ArgbCanvas canvas(kWidth, legendTop + 14 + kMargin, kBackground);

  // From above: x across, larger z at the top, depth -y so higher points are nearer, faces tested
  // against +y. From the side: y up, depth z, and the viewer towards -z.
  const View top{[&](const D3DXVECTOR3& p) {
                   return ScreenPoint{kMargin + (p.x - b.lo.x) * scale, topOrigin + (b.hi.z - p.z) * scale, -p.y};
                 },
                 {0, 1, 0},
                 true};
  const View side{[&](const D3DXVECTOR3& p) {
                    return ScreenPoint{kMargin + (p.x - b.lo.x) * scale, sideOrigin + (b.hi.y - p.y) * scale, p.z};
                  },
                  {0, 0, -1},
                  false};

  float topSpeed = 1e-6f, longest = 0;
  // Non-finite speeds count as 0, and the 1e-6 floor keeps DrawPath's division finite for a run
  // that never moves.
  for (const PathSample& s : path) topSpeed = std::max(topSpeed, std::isfinite(s.speed) ? s.speed : 0.0f);
  for (std::size_t i = 1; i < path.size(); ++i) {
    const D3DXVECTOR3 step = path[i].position - path[i - 1].position;
    longest = std::max(longest, D3DXVec3Length(&step));
  }
  const float sideways = 0.2f * std::max(longest, 1e-6f);

  canvas.Text(kMargin, kMargin, "FROM ABOVE", kLabel, 2);
  DrawObjects(canvas, objects, top, b);
  DrawPath(canvas, path, top, topSpeed, sideways);
  canvas.Text(kMargin, sideOrigin - kTitle, "FROM THE SIDE", kLabel, 2);
  DrawObjects(canvas, objects, side, b);
  DrawPath(canvas, path, side, topSpeed, sideways);
  DrawLegend(canvas, legendTop, topSpeed);
  return canvas;
}

bool WritePathPicture(const std::string& file, const std::vector<LevelObject>& objects,
                      const std::vector<PathSample>& path) {
  const ArgbCanvas canvas = DrawPathPicture(objects, path);
  return WriteArgbPng(file.c_str(), static_cast<UINT>(canvas.Width()), static_cast<UINT>(canvas.Height()),
                      canvas.Pixels().data());
}
