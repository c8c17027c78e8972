/*
 * Builds levels as plain triangle lists. MeshBuilder appends quads, boxes and walls to a caller's
 * vector, and it orients every quad by the sign of its face normal against a point it should face.
 * The built-in level assembles one static object from these pieces plus a separately placed crate.
 * The bounds functions take every corner through its object's world matrix. DescribeImportedLevel
 * derives the ellipsoid radii, the pace and the tree depth from the level's largest extent and its
 * triangle count.
 */
#include "apps/level_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

D3DXVECTOR3 Cross(const D3DXVECTOR3& u, const D3DXVECTOR3& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

float Dot(const D3DXVECTOR3& u, const D3DXVECTOR3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

constexpr float kPi = 3.14159265f;

// The level proper: one object holding every static part.
LevelObject Level() {
  LevelObject level{"level", {}, Identity()};
  MeshBuilder mesh(level.triangles);
  // A point high above the floor, so that the floor faces up.
  const D3DXVECTOR3 above{0, 50, 0};
  mesh.QuadFacing({-20, 0, -20}, {20, 0, -20}, {20, 0, 20}, {-20, 0, 20}, above);

  // Perimeter walls, facing the middle.
  const D3DXVECTOR3 middle{0, 2, 0};
  mesh.Wall(-20, -20, 20, -20, 4, middle);
  mesh.Wall(20, -20, 20, 20, 4, middle);
  mesh.Wall(20, 20, -20, 20, 4, middle);
  mesh.Wall(-20, 20, -20, -20, 4, middle);

  // A ramp rising towards -x from the floor at x = -6 to the platform's top at x = -14.
  mesh.QuadFacing({-6, 0, -3}, {-14, 4, -3}, {-14, 4, 3}, {-6, 0, 3}, {-10, 50, 0});
  level.triangles.push_back({{-6, 0, -3}, {-14, 0, -3}, {-14, 4, -3}});
  level.triangles.push_back({{-6, 0, 3}, {-14, 4, 3}, {-14, 0, 3}});
  // The platform the ramp leads to, 6 by 6 in plan and 4 high, against the -x wall.
  mesh.Box({-20, 0, -3}, {-14, 4, 3});

  // Eight steps of a quarter unit up to a landing at height 2 against the far wall.
  for (int i = 1; i <= 8; ++i) {
    // Each step is 0.75 deep and 0.25 * i high, so step 8 reaches height 2; that last step runs on
    // to the wall at z = 20 and forms the landing.
    const float z0 = 6 + 0.75f * (i - 1), z1 = i == 8 ? 20.0f : 6 + 0.75f * i;
    mesh.Box({-3, 0, z0}, {3, 0.25f * i, z1});
  }

  // Pillars across the way from the crate to the stairs.
  for (const Waypoint& p : {Waypoint{10, -4}, Waypoint{10.5f, 0}, Waypoint{9.5f, 4}})
    mesh.Box({p.x - 0.75f, 0, p.z - 0.75f}, {p.x + 0.75f, 4, p.z + 0.75f});

  // A 60-degree crease: two walls meeting at (19, 14), open towards -x.
  const D3DXVECTOR3 inside{15, 1.5f, 14};
  mesh.Wall(13, 10.5f, 19, 14, 3, inside);
  mesh.Wall(19, 14, 13, 17.5f, 3, inside);
  return level;
}

// The second object: a crate turned by 30 degrees and moved into the route.
LevelObject Crate() {
  LevelObject crate{"crate", {}, Identity()};
  MeshBuilder(crate.triangles).Box({-1.5f, 0, -1.5f}, {1.5f, 2, 1.5f});
  D3DXMATRIX turn, move;
  D3DXMatrixRotationY(&turn, kPi / 6);
  D3DXMatrixTranslation(&move, -10, 0, -12.5f);
  // D3DX uses row vectors, so turn is applied first: the crate rotates about its own centre, then
  // moves to (-10, 0, -12.5).
  D3DXMatrixMultiply(&crate.world, &turn, &move);
  return crate;
}

}  // namespace

D3DXVECTOR3 FaceNormal(const Triangle& t) { return Cross(t.b - t.a, t.c - t.a); }

void MeshBuilder::QuadFacing(D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c, D3DXVECTOR3 d,
                             D3DXVECTOR3 towards) {
  const Triangle first{a, b, c};
  // A non-negative dot product means the normal already points towards the point as seen from a,
  // so the order is kept. Otherwise both triangles are wound the other way, and a point lying in
  // the quad's plane keeps the given order.
  if (Dot(FaceNormal(first), towards - a) >= 0) {
    out_.push_back(first);
    out_.push_back({a, c, d});
  } else {
    out_.push_back({a, c, b});
    out_.push_back({a, d, c});
  }
}

void MeshBuilder::Box(D3DXVECTOR3 lo, D3DXVECTOR3 hi) {
  const D3DXVECTOR3 centre = (lo + hi) * 0.5f;
  // Bit 0 selects x, bit 1 selects y and bit 2 selects z; corner 5, for example, is (hi.x, lo.y,
  // hi.z).
  auto corner = [&](int i) { return D3DXVECTOR3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}; };
  // Each face as four corner numbers around it; it faces away from the centre.
  static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                       {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  for (const auto& f : kFaces) {
    const D3DXVECTOR3 a = corner(f[0]), b = corner(f[1]), c = corner(f[2]), d = corner(f[3]);
    const D3DXVECTOR3 faceCentre = (a + b + c + d) * 0.25f;
    // The face centre mirrored away from the box centre lies outside the face, so every face turns
    // outwards.
    QuadFacing(a, b, c, d, faceCentre + (faceCentre - centre));
  }
}

void MeshBuilder::Wall(float x0, float z0, float x1, float z1, float height, D3DXVECTOR3 towards) {
  // The corners run along the base and back along the top, so they go around the quad in order.
  QuadFacing({x0, 0, z0}, {x1, 0, z1}, {x1, height, z1}, {x0, height, z0}, towards);
}

LevelDescription BuiltInLevel() {
  LevelDescription level;
  level.objects = {Level(), Crate()};
  // With the default y radius of 1, the ellipsoid starts half a unit above the floor.
  level.start = {0, 1.5f, -14};
  level.route = {{-3, 0},  {-17, 0}, {-17, -8}, {-3, -17}, {10, -8},
                 {10, 8},  {0, 4},   {0, 17},   {6, 17},   {19.5f, 14}};
  return level;
}

void WorldBounds(const LevelObject& object, D3DXVECTOR3* lo, D3DXVECTOR3* hi) {
  // The bounds start inverted so that the first corner sets both of them; an object without
  // triangles leaves them inverted.
  constexpr float kBig = std::numeric_limits<float>::max();
  *lo = {kBig, kBig, kBig};
  *hi = {-kBig, -kBig, -kBig};
  for (const Triangle& t : object.triangles)
    for (const D3DXVECTOR3& corner : {t.a, t.b, t.c}) {
      D3DXVECTOR3 p;
      D3DXVec3TransformCoord(&p, &corner, &object.world);
      for (int i = 0; i < 3; ++i) {
        (*lo)[i] = std::min((*lo)[i], p[i]);
        (*hi)[i] = std::max((*hi)[i], p[i]);
      }
    }
}

void LevelBounds(const std::vector<LevelObject>& objects, D3DXVECTOR3* lo, D3DXVECTOR3* hi) {
  constexpr float kBig = std::numeric_limits<float>::max();
  *lo = {kBig, kBig, kBig};
  *hi = {-kBig, -kBig, -kBig};
  for (const LevelObject& object : objects) {
    D3DXVECTOR3 a, b;
    WorldBounds(object, &a, &b);
    for (int i = 0; i < 3; ++i) {
      (*lo)[i] = std::min((*lo)[i], a[i]);
      (*hi)[i] = std::max((*hi)[i], b[i]);
    }
  }
}

int TreeDepthForTriangles(std::size_t triangles) {
  if (triangles <= 16384) return 8;
  if (triangles >= 65536) return 16;
  // 32768 triangles give 8 + 4 * log2(2) = 12. At 65536 the formula would give 16, which the
  // branch above already returns.
  return 8 + static_cast<int>(std::lround(4 * std::log2(triangles / 16384.0)));
}

LevelDescription DescribeImportedLevel(std::vector<Triangle> triangles, const std::string& name) {
  LevelDescription level;
  level.objects.push_back({name, std::move(triangles), Identity()});
  D3DXVECTOR3 lo, hi;
  WorldBounds(level.objects[0], &lo, &hi);
  // The floor of 1e-3 keeps the radii above zero when all corners coincide. For a size of 100 the
  // radii are (2, 3, 2), walk is 0.25 and fall is 0.125.
  const float w = hi.x - lo.x, d = hi.z - lo.z, size = std::max({w, d, hi.y - lo.y, 1e-3f});
  level.radius = {0.02f * size, 0.03f * size, 0.02f * size};
  level.walk = 0.0025f * size;
  level.fall = 0.5f * level.walk;
  // Above the middle of the bounds, two y radii higher than the highest corner.
  level.start = {lo.x + 0.5f * w, hi.y + 2 * level.radius.y, lo.z + 0.5f * d};
  level.treeDepth = TreeDepthForTriangles(level.objects[0].triangles.size());
  return level;
}
