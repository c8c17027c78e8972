// A scripted walk of 10,000 frames over a terrain of about 100k triangles, through the host
// with the real plug-ins: time per evaluation (GetVector), split into solving (the same
// CollideAndSlide calls replayed on the gathered polygons) and the rest (gathering and
// bookkeeping), triangles gathered per frame, and the ratio of the whole frame to the pure
// swept-sphere work it performs, priced per polygon in the same run. Every part is timed as a
// batch in processor time of this thread.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "collision_object/kv_dx8_collision_object.h"
#include "fast_collision_response/collision_solver.h"
#include "fast_collision_response/kv_dx8_fast_collision_response.h"
#include "frame/type_guids.h"
#include "host/hx_engine.h"
#include "host/siblings/object3d/object3d.h"
#include "host/siblings/value/value_channel.h"

namespace {

// Processor time of this thread: the machine is shared, and wall time would count the other
// processes' share.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A bumpy terrain of n x n quads over [-100, 100]^2 (2 n^2 triangles).
void BuildTerrain(int n, std::vector<D3DXVECTOR3>& vertices, std::vector<std::int32_t>& indices) {
  const float size = 200.0f / static_cast<float>(n);
  auto height = [](float x, float z) { return 1.5f * std::sin(x * 0.15f) * std::cos(z * 0.11f); };
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const float x = -100.0f + static_cast<float>(i) * size, z = -100.0f + static_cast<float>(j) * size;
      vertices.push_back({x, height(x, z), z});
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const std::int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      for (std::int32_t v : {a, c, d, a, d, b}) indices.push_back(v);  // facing up
    }
}

// One walk's frame inputs and the polygons its solver got, for replaying the parts alone.
struct Frame {
  D3DXVECTOR3 start, movement, radius;
  int loops;
  CollisionPolygonList polygons;
};

// A fresh host with the plug-ins, the terrain and the channel at the walk's start.
struct Walk {
  Walk() {
    engine.errorMessage.SetEcho(false);
    object = static_cast<Kv_DX8_3DObject*>(engine.CreateChannel(MakeGuid(type_guids::k3DObject)));
    collision = static_cast<Kv_DX8_CollisionObject*>(
        engine.CreateChannel(MakeGuid(type_guids::kCollisionObject)));
    response = static_cast<Kv_DX8_FastCollisionResponse*>(
        engine.CreateChannel(MakeGuid(type_guids::kFastCollisionResponse)));
    if (!object || !collision || !response) return;
    std::vector<D3DXVECTOR3> vertices;
    std::vector<std::int32_t> indices;
    BuildTerrain(224, vertices, indices);
    triangles = indices.size() / 3;
    object->AddSubObject(vertices, indices, kMeshTriangleList);
    collision->SetTreeDepth(16);
    engine.Link(collision, 0, object);
    engine.Link(response, 6, collision);
    movement = static_cast<Kv_VectorChannel*>(response->GetChild(0));
    static_cast<Kv_ValueChannel*>(response->GetChild(3))->SetValue(0.2f);
    static_cast<Kv_VectorChannel*>(response->GetChild(2))->SetVector({-60, 4, -60});
    // The tree is built at the first query: not part of the frames.
    collision->UpdateCollisionTree();
  }
  bool Ready() const { return object && collision && response; }
  // One frame of the route: a slow spiral under a constant downward movement.
  void Step(int frame) {
    const float angle = static_cast<float>(frame) * 0.004f;
    movement->SetVector({0.05f * std::cos(angle) + 0.006f, -0.08f, 0.05f * std::sin(angle) + 0.006f});
    engine.BeginFrame();
    response->GetVector();
  }

  HxEngine engine;
  Kv_DX8_3DObject* object = nullptr;
  Kv_DX8_CollisionObject* collision = nullptr;
  Kv_DX8_FastCollisionResponse* response = nullptr;
  Kv_VectorChannel* movement = nullptr;
  std::size_t triangles = 0;
};

}  // namespace

int main() {
  constexpr int kFrames = 10000;
  constexpr int kRounds = 3;

  // A recording walk: each frame's solver inputs and polygons.
  std::vector<Frame> frames;
  int nodes = 0;
  std::size_t triangles = 0;
  long long collisions = 0;
  D3DXVECTOR3 finalPosition;
  {
    Walk walk;
    if (!walk.Ready()) {
      std::fprintf(stderr, "plug-ins missing in %s\n", walk.engine.GetPluginFolder().c_str());
      return 1;
    }
    nodes = walk.collision->GetTreeNodeCount();
    triangles = walk.triangles;
    for (int frame = 0; frame < kFrames; ++frame) {
      const D3DXVECTOR3 start = walk.response->lastPosition;
      walk.Step(frame);
      if (frame == 0) continue;  // the first evaluation only takes the position
      frames.push_back({start, walk.response->movement, walk.response->radius,
                        walk.response->slideLoopCount, walk.response->collisionPolygons});
    }
    finalPosition = walk.response->lastPosition;
  }

  // Each part timed alone in processor time of this thread, a batch of all frames at a time,
  // in turns; each keeps its least time over the rounds.
  double whole = 1e30, solve = 1e30, sweepPerPolygon = 1e30;
  long long gathered = 0, sweeps = 0, swept = 0;
  CollisionSolver replay;
  // The sweep alone on each frame's polygons, in the unit-sphere space the solver sweeps in.
  std::vector<CollisionPolygonList> unitLists;
  for (const Frame& f : frames) {
    unitLists.push_back(f.polygons);
    for (CollisionPolygonItem& p : unitLists.back()) p.RebuildPlane();
    gathered += static_cast<long long>(f.polygons.GetCount());
  }
  CollisionContactList contacts;
  for (int round = 0; round < kRounds; ++round) {
    {
      Walk walk;
      const double t0 = ThreadSeconds();
      for (int frame = 0; frame < kFrames; ++frame) walk.Step(frame);
      whole = std::min(whole, ThreadSeconds() - t0);
    }
    sweeps = 0;
    collisions = 0;
    const double t1 = ThreadSeconds();
    for (const Frame& f : frames) {
      D3DXVECTOR3 outPosition, outVelocity;
      bool collided = false;
      replay.CollideAndSlide(outPosition, f.radius, f.polygons, CollisionPlane(f.start, f.movement),
                             outVelocity, collided, f.loops);
      collisions += collided;
      sweeps += replay.GetLastPassCount() * static_cast<long long>(f.polygons.GetCount());
    }
    solve = std::min(solve, ThreadSeconds() - t1);
    swept = 0;
    const double t2 = ThreadSeconds();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      replay.SweepSphere(unitLists[i], CollisionPlane(frames[i].start, frames[i].movement), contacts);
      swept += static_cast<long long>(unitLists[i].GetCount());
    }
    sweepPerPolygon = std::min(sweepPerPolygon, (ThreadSeconds() - t2) / static_cast<double>(swept));
  }
  // The first frame of a timed walk only takes the position; it is counted with the rest.
  const double count = static_cast<double>(frames.size());
  const double pureSweep = static_cast<double>(sweeps) * sweepPerPolygon;
  std::printf("terrain: %zu triangles, tree depth 16: %d nodes\n", triangles, nodes);
  std::printf("frames: %d, with a collision: %lld, final position (%.2f, %.2f, %.2f)\n", kFrames,
              collisions, finalPosition.x, finalPosition.y, finalPosition.z);
  std::printf("triangles gathered per frame: %.1f\n", static_cast<double>(gathered) / count);
  std::printf("processor time of this thread, least of %d rounds:\n", kRounds);
  std::printf("time per GetVector:           %8.2f us\n", whole / kFrames * 1e6);
  std::printf("  solving (CollideAndSlide):  %8.2f us\n", solve / count * 1e6);
  std::printf("  gathering and bookkeeping:  %8.2f us\n", (whole / kFrames - solve / count) * 1e6);
  std::printf("SweepSphere per polygon:      %8.2f ns (same run)\n", sweepPerPolygon * 1e9);
  std::printf("pure sweep work per frame:    %8.2f us (passes x polygons x per-polygon cost)\n",
              pureSweep / count * 1e6);
  std::printf("whole frame / pure sweep work: %.2fx (target at most 1.25x)\n",
              (whole / kFrames) / (pureSweep / count));
  return 0;
}
