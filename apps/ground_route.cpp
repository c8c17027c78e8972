#include "apps/ground_route.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace {

// Steeper surfaces do not hold the ellipsoid against its constant downward movement.
constexpr float kLeastUpwardNormal = 0.8f;
// Surfaces met by one column before it gives up (floors of a multi-storey level).
constexpr int kSurfacesPerColumn = 24;
constexpr int kMostColumnsPerSide = 160;

struct Hit {
  bool found = false;
  float distance = 0;
  D3DXVECTOR3 point, normal;
};

// The nearest hit of the world-space segment over all objects.
Hit Nearest(const std::vector<Kv_DX8_CollisionObject*>& objects, const D3DXVECTOR3& from, const D3DXVECTOR3& along) {
  Hit best;
  for (Kv_DX8_CollisionObject* object : objects) {
    D3DXVECTOR3 point, normal;
    const float distance = object->GetRayCollision(from, along, &point, &normal, true);
    if (distance < 0 || (best.found && distance >= best.distance)) continue;
    best = {true, distance, point, normal};
  }
  if (best.found) D3DXVec3Normalize(&best.normal, &best.normal);
  return best;
}

bool Blocked(const std::vector<Kv_DX8_CollisionObject*>& objects, const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
  return Nearest(objects, from, to - from).found;
}

// Ground under the ellipsoid's rim too, at about the same height: not at an edge or over a
// gap narrower than the columns.
bool Supported(const std::vector<Kv_DX8_CollisionObject*>& objects, const D3DXVECTOR3& ground, const D3DXVECTOR3& r) {
  const float reach = 0.5f * r.y;
  for (const D3DXVECTOR3 side : {D3DXVECTOR3{r.x, 0, 0}, D3DXVECTOR3{-r.x, 0, 0}, D3DXVECTOR3{0, 0, r.z},
                                 D3DXVECTOR3{0, 0, -r.z}})
    if (!Nearest(objects, ground + side + D3DXVECTOR3{0, reach, 0}, {0, -2 * reach, 0}).found) return false;
  return true;
}

struct StandingPoint {
  D3DXVECTOR3 ground;
  int column;
  std::vector<int> neighbours;
};

}  // namespace

bool GroundBelow(const std::vector<Kv_DX8_CollisionObject*>& objects, const D3DXVECTOR3& point, float depth,
                 D3DXVECTOR3* ground) {
  const Hit hit = Nearest(objects, point, {0, -depth, 0});
  if (hit.found) *ground = hit.point;
  return hit.found;
}

bool PlanGroundRoute(const std::vector<Kv_DX8_CollisionObject*>& objects, LevelDescription* level,
                     GroundReport* report, std::string* error) {
  D3DXVECTOR3 lo, hi;
  LevelBounds(level->objects, &lo, &hi);
  const D3DXVECTOR3 r = level->radius;
  const float spacing = std::max({2 * r.x, (hi.x - lo.x) / kMostColumnsPerSide, (hi.z - lo.z) / kMostColumnsPerSide});
  const int nx = static_cast<int>((hi.x - lo.x) / spacing) + 1, nz = static_cast<int>((hi.z - lo.z) / spacing) + 1;
  const float x0 = 0.5f * (lo.x + hi.x) - 0.5f * spacing * (nx - 1);
  const float z0 = 0.5f * (lo.z + hi.z) - 0.5f * spacing * (nz - 1);
  const float top = hi.y + 2 * r.y, bottom = lo.y - r.y;
  report->columns = nx * nz;
  report->spacing = spacing;

  // Every surface down each column; a standing point is an upward surface with room for the
  // ellipsoid above it, up to the next surface above and sideways.
  std::vector<StandingPoint> points;
  std::vector<std::vector<int>> inColumn(static_cast<std::size_t>(nx) * nz);
  for (int i = 0; i < nx; ++i)
    for (int k = 0; k < nz; ++k) {
      const int column = i * nz + k;
      D3DXVECTOR3 from{x0 + i * spacing, top, z0 + k * spacing};
      float ceiling = std::numeric_limits<float>::max();
      for (int n = 0; n < kSurfacesPerColumn && from.y > bottom; ++n) {
        const Hit hit = Nearest(objects, from, {0, bottom - from.y, 0});
        if (!hit.found) break;
        const D3DXVECTOR3 centre = hit.point + D3DXVECTOR3{0, 1.05f * r.y, 0};
        if (hit.normal.y >= kLeastUpwardNormal && ceiling - hit.point.y > 2.2f * r.y &&
            Supported(objects, hit.point, r)) {
          bool free = true;
          for (Kv_DX8_CollisionObject* object : objects)
            free = free && !object->GetIfSphereCollision(centre, 0.9f * r.x);
          if (free) {
            inColumn[column].push_back(static_cast<int>(points.size()));
            points.push_back({hit.point, column, {}});
          }
        }
        ceiling = hit.point.y;
        // Past the surface: a thin slice below it, so that the next query does not meet it again.
        from = hit.point - D3DXVECTOR3{0, std::max(1e-3f * r.y, 1e-4f * std::fabs(hit.point.y)), 0};
      }
    }
  report->standingPoints = static_cast<int>(points.size());
  if (points.empty()) return *error = "no surface of the level can carry the ellipsoid", false;

  // Neighbouring points are connected when neither a step nor a wall lies between them: the
  // segments at knee and at centre height, along the middle and the ellipsoid's sides, meet
  // nothing.
  auto connect = [&](int a, int b) {
    const D3DXVECTOR3 ga = points[a].ground, gb = points[b].ground;
    if (std::fabs(ga.y - gb.y) > spacing) return;
    D3DXVECTOR3 side{gb.z - ga.z, 0, ga.x - gb.x};
    D3DXVec3Normalize(&side, &side);
    side *= 0.9f * r.x;
    for (float lift : {0.3f * r.y, 1.05f * r.y}) {
      const D3DXVECTOR3 up{0, lift, 0};
      for (const D3DXVECTOR3 offset : {up, up + side, up - side})
        if (Blocked(objects, ga + offset, gb + offset)) return;
    }
    points[a].neighbours.push_back(b);
    points[b].neighbours.push_back(a);
  };
  for (int i = 0; i < nx; ++i)
    for (int k = 0; k < nz; ++k)
      for (int a : inColumn[i * nz + k]) {
        if (i + 1 < nx)
          for (int b : inColumn[(i + 1) * nz + k]) connect(a, b);
        if (k + 1 < nz)
          for (int b : inColumn[i * nz + k + 1]) connect(a, b);
      }

  // Breadth-first distances from one point; parents to walk the way back.
  auto spread = [&](int from, std::vector<int>* parent) {
    std::vector<int> steps(points.size(), -1);
    parent->assign(points.size(), -1);
    std::deque<int> queue{from};
    steps[from] = 0;
    while (!queue.empty()) {
      const int p = queue.front();
      queue.pop_front();
      for (int q : points[p].neighbours)
        if (steps[q] < 0) {
          steps[q] = steps[p] + 1;
          (*parent)[q] = p;
          queue.push_back(q);
        }
    }
    return steps;
  };
  auto farthest = [](const std::vector<int>& steps) {
    return static_cast<int>(std::max_element(steps.begin(), steps.end()) - steps.begin());
  };

  // The largest group: grown from every point not yet in one.
  std::vector<int> group(points.size(), -1), parent;
  int largest = -1, largestSize = 0;
  for (int p = 0; p < static_cast<int>(points.size()); ++p) {
    if (group[p] >= 0) continue;
    const std::vector<int> steps = spread(p, &parent);
    int size = 0;
    for (std::size_t q = 0; q < points.size(); ++q)
      if (steps[q] >= 0) group[q] = p, ++size;
    if (size > largestSize) largest = p, largestSize = size;
  }
  report->reachable = largestSize;

  // Start at the group's most enclosed point nearest its middle: one whose neighbours are all
  // there, so that the first steps do not lead over an edge.
  D3DXVECTOR3 middle{0, 0, 0};
  for (std::size_t p = 0; p < points.size(); ++p)
    if (group[p] == largest) middle += points[p].ground / static_cast<float>(largestSize);
  int start = largest;
  float best = std::numeric_limits<float>::max();
  for (std::size_t p = 0; p < points.size(); ++p) {
    if (group[p] != largest) continue;
    const D3DXVECTOR3 gap = points[p].ground - middle;
    const float score = D3DXVec3Length(&gap) + (points[p].neighbours.size() < 4 ? 1e20f : 0);
    if (score < best) best = score, start = static_cast<int>(p);
  }

  // Start, to the farthest point, on to the farthest from there; waypoints where the way turns.
  std::vector<int> way{start};
  int at = start;
  for (int leg = 0; leg < 2; ++leg) {
    std::vector<int> steps = spread(at, &parent);
    const int end = farthest(steps);
    std::vector<int> back;
    for (int p = end; p != at; p = parent[p]) back.push_back(p);
    way.insert(way.end(), back.rbegin(), back.rend());
    at = end;
  }
  level->route.clear();
  for (std::size_t n = 1; n < way.size(); ++n) {
    const bool last = n + 1 == way.size();
    const D3DXVECTOR3 g = points[way[n]].ground;
    if (!last) {
      const D3DXVECTOR3 in = g - points[way[n - 1]].ground, out = points[way[n + 1]].ground - g;
      const bool straight =
          std::fabs(in.x * out.z - in.z * out.x) < 1e-6f * spacing * spacing && in.x * out.x + in.z * out.z > 0;
      if (straight) continue;
    }
    level->route.push_back({g.x, g.z});
  }
  level->start = points[start].ground + D3DXVECTOR3{0, 1.5f * r.y, 0};
  level->arrive = 0.4f * spacing;
  return true;
}
