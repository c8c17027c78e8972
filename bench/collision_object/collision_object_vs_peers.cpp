// The collision object side by side with a physics library's quantised triangle-mesh tree
// (segment: performRaycast; box: processAllTriangles plus the same exact triangle/box test)
// and a ray tracing kernel library (rtcIntersect1, one build thread), on the same scenes and
// queries, and with its own specified path (the descents through the virtual table, as a
// derived class gets them). Answers are compared, those of the two paths bit for bit; rates,
// ratios and the memory a built object holds are printed.
#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <embree3/rtcore.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "bench/collision_object/bench_scenes.h"
#include "tests/collision_object/soup_scene.h"
#include "collision_object/segment_candidates.h"
#include "collision_object/tree_index.h"
#include "collision_object/tri_box_overlap.h"

namespace {

using bench_scenes::Mesh;
// The thread's own processor time: the machine is shared, and wall time would count the
// other processes' share. The kernel library builds with one thread, so this is all its work.
double ThreadSeconds() {
  // CLOCK_THREAD_CPUTIME_ID counts only this thread's processor time, in seconds and nanoseconds.
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Repeats body until at least minSeconds of processor time passed; returns seconds per call,
// the best of three such runs.
template <class Body>
double PerCall(double minSeconds, Body&& body) {
  // Each of the three runs gets a third of minSeconds. Example with minSeconds 1 and a body taking
  // 0.04 s: 8 calls reach 0.32 s, under 0.333, so a 9th runs, and the run gives 0.36 / 9 = 0.04 s
  // per call.
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    int calls = 0;
    const double start = ThreadSeconds();
    do {
      body();
      ++calls;
    } while (ThreadSeconds() - start < minSeconds / 3);
    best = std::min(best, (ThreadSeconds() - start) / calls);
  }
  return best;
}


// Copies the mesh into flat float and int arrays, because btTriangleIndexVertexArray only points
// at its buffers. The strides are three ints per triangle and three floats per vertex. The members
// are declared buffers first, so the shape and the array are destroyed before the data they point
// into.
struct BulletScene {
  explicit BulletScene(const Mesh& mesh) {
    vertices.reserve(mesh.vertices.size() * 3);
    for (const D3DXVECTOR3& v : mesh.vertices) vertices.insert(vertices.end(), {v.x, v.y, v.z});
    indices.assign(mesh.indices.begin(), mesh.indices.end());
    array = std::make_unique<btTriangleIndexVertexArray>(
        mesh.TriangleCount(), indices.data(), 3 * static_cast<int>(sizeof(int)),
        static_cast<int>(mesh.vertices.size()), vertices.data(), 3 * static_cast<int>(sizeof(float)));
    // The two true arguments ask for quantised bounds and for the tree to be built now, so
    // constructing this object is the whole build.
    shape = std::make_unique<btBvhTriangleMeshShape>(array.get(), true, true);
  }
  std::vector<float> vertices;
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> array;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
};

// Keeps the nearest hit: the base class only reports hits nearer than the last fraction.
struct NearestRay : btTriangleRaycastCallback {
  NearestRay(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
  // Returning the fraction makes it the new limit of the ray, so m_hitFraction ends at the nearest
  // hit; hit only records that there was at least one.
  btScalar reportHit(const btVector3&, btScalar fraction, int, int) override {
    hit = true;
    return fraction;
  }
  bool hit = false;
};

// Collects the triangles the physics tree offers for a box that pass the exact triangle/box test,
// so its answer is the same kind as ours.
struct BoxCandidates : btTriangleCallback {
  BoxCandidates(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, std::vector<int>& found)
      : out(found) {
    // TriBoxOverlap takes a centre and half extents. Example: lo (0,0,0), hi (0.8,1.8,0.8) give
    // half (0.4,0.9,0.4) and centre (0.4,0.9,0.4).
    const D3DXVECTOR3 h = (hi - lo) * 0.5f, c = lo + h;
    centre[0] = c.x, centre[1] = c.y, centre[2] = c.z;
    half[0] = h.x, half[1] = h.y, half[2] = h.z;
  }
  void processTriangle(btVector3* t, int, int index) override {
    const float v[3][3] = {{t[0].x(), t[0].y(), t[0].z()},
                           {t[1].x(), t[1].y(), t[1].z()},
                           {t[2].x(), t[2].y(), t[2].z()}};
    if (TriBoxOverlap(centre, half, v)) out.push_back(index);
  }
  float centre[3], half[3];
  std::vector<int>& out;
};

// The geometry's buffers are allocated by the library and filled in place. Once the geometry is
// attached, the scene holds its own reference, so releasing it here does not end it. Committing
// the scene builds the tree, so construction is the whole build.
struct EmbreeScene {
  EmbreeScene(RTCDevice device, const Mesh& mesh) {
    scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                          RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                          mesh.vertices.size()));
    for (const D3DXVECTOR3& p : mesh.vertices) *v++ = p.x, *v++ = p.y, *v++ = p.z;
    auto* i = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                                                             RTC_FORMAT_UINT3, 3 * sizeof(unsigned),
                                                             mesh.indices.size() / 3));
    std::copy(mesh.indices.begin(), mesh.indices.end(), i);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
  }
  ~EmbreeScene() { rtcReleaseScene(scene); }
  // Distance to the nearest hit of the segment, or -1.
  float Nearest(const bench_scenes::Segment& s) const {
    // The hit record starts zeroed and the geometry id invalid; the intersection writes a real id
    // only when it hits something.
    RTCRayHit rh{};
    rh.ray.org_x = s.origin.x, rh.ray.org_y = s.origin.y, rh.ray.org_z = s.origin.z;
    rh.ray.dir_x = s.dir.x, rh.ray.dir_y = s.dir.y, rh.ray.dir_z = s.dir.z;
    // dir is the whole segment, so tfar 1 stops the ray at its end. A hit's tfar is a fraction of
    // dir: length 10 and tfar 0.25 give 2.5.
    rh.ray.tnear = 0, rh.ray.tfar = 1, rh.ray.mask = ~0u;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(scene, &context, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return -1;
    return rh.ray.tfar * D3DXVec3Length(&s.dir);
  }
  RTCScene scene;
};

// Two misses agree and a miss never agrees with a hit. Two hits agree within a relative tolerance:
// at a = 10 they may differ by 0.011.
bool SameDistance(float a, float b) {
  if (a < 0 || b < 0) return (a < 0) == (b < 0);
  return std::fabs(a - b) <= 1e-3f * (1.0f + a);
}

// The same channel seen as a class derived from it: its queries take the descents through
// the virtual table, the specified path the channel's index must agree with bit for bit.
struct VirtualPath : Kv_DX8_CollisionObject {};

// memcmp compares raw bits, so +0 against -0, or two different NaNs, count as differences even
// though they compare equal or unequal as floats.
bool SameBits(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

// mallinfo2's uordblks is the number of bytes allocated and in use. The difference around a
// single-threaded build is what that build left held.
std::size_t HeapBytes() { return mallinfo2().uordblks; }

}  // namespace

// An argument limits the run to the scenes whose name contains it.
int main(int argc, char** argv) {
  // With no argument the pattern is empty, and find of an empty string returns 0, so every scene
  // runs.
  const std::string only = argc > 1 ? argv[1] : "";
  // One build thread, so the kernel library's work is all on this thread and ThreadSeconds sees
  // all of it.
  RTCDevice device = rtcNewDevice("threads=1");
  std::printf("processor: %s; segment rejections %d triangles at a time\n",
              bench_scenes::ProcessorName().c_str(), SegmentCandidateWidth());
  std::printf("%-12s %9s | %-27s | %-44s | %-18s | %-20s | %-27s\n", "scene", "triangles",
              "build ms: ours bullet embree", "nearest segment k/s: ours bullet embree (virt.)",
              "first hit k/s (virt.)", "char. box k/s: ours bullet (virt.)",
              "bytes/triangle: ours (index) bullet");
  bool allAgree = true;
  // The ratio and answer lines are kept and printed after the table, so the table's rows stay
  // together.
  std::vector<std::string> notes;
  for (const Mesh& mesh : bench_scenes::AllScenes()) {
    if (mesh.name.find(only) == std::string::npos) continue;
    // Each timed pass runs this many queries; the per-query times are a pass's time divided by it.
    const int queries = 20000;
    const auto segments = bench_scenes::Segments(mesh, queries);
    const auto boxes = bench_scenes::CharacterBoxes(mesh, queries);
    const auto spheres = bench_scenes::Spheres(mesh, queries);
    const double minSeconds = 1.0;

    // The channel over a 3D object holding the mesh; a build is the channel's rebuild.
    collision_scene::SoupScene<> tree;
    tree.collision->SetTreeDepth(bench_scenes::TreeDepthFor(mesh));
    tree.SetMesh(mesh.vertices, mesh.indices);
    tree.Build();
    // The specified path on the same 3D object; its first build measures the memory a built
    // collision object holds (polygon records and list, nodes, leaf arrays, index).
    VirtualPath slow;
    slow.SetTreeDepth(bench_scenes::TreeDepthFor(mesh));
    // Attaches the same 3D object as child 0, so both paths build from the same mesh.
    slow.AttachChild(0, tree.object);
    const std::size_t heapBefore = HeapBytes();
    slow.BuildBSPTree();
    // Measured on the first build of this object, so it includes everything that build allocates
    // and keeps.
    const double oursBytes = static_cast<double>(HeapBytes() - heapBefore);
    const double indexBytes =
        static_cast<double>(static_cast<const TreeIndex*>(slow.root)->AddedBytes());

    // This tree was already built above, so the timed calls are rebuilds.
    const double oursBuild = PerCall(minSeconds, [&] { tree.collision->BuildBSPTree(); });
    std::unique_ptr<BulletScene> bullet;
    const std::size_t bulletBefore = HeapBytes();
    bullet = std::make_unique<BulletScene>(mesh);
    // Includes the float and int copies as well as the tree, since the constructor makes both.
    const double bulletBytes = static_cast<double>(HeapBytes() - bulletBefore);
    const double bulletBuild = PerCall(minSeconds, [&] {
      // Resetting first frees the previous scene before building the next, so each timed call
      // includes tearing one scene down as well as building one.
      bullet.reset();
      bullet = std::make_unique<BulletScene>(mesh);
    });
    std::unique_ptr<EmbreeScene> embree;
    const double embreeBuild = PerCall(minSeconds, [&] {
      embree.reset();
      embree = std::make_unique<EmbreeScene>(device, mesh);
    });

    // Bit identity with the specified path: a million nearest-hit segments with point and
    // normal, 200,000 first-hit segments and 100,000 boxes.
    long long checkedSegments = 0, checkedBoxes = 0, checkedSpheres = 0, differences = 0;
    {
      // Seed 11 gives segments other than the timed ones. The first 1,000,000 ask for the nearest
      // hit, the last 200,000 for the first hit.
      const auto many = bench_scenes::Segments(mesh, 1200000, 11);
      for (std::size_t i = 0; i < many.size(); ++i) {
        const bool closest = i < 1000000;
        // Zeroed so that outputs a miss leaves unwritten still compare equal.
        D3DXVECTOR3 p1(0, 0, 0), n1(0, 0, 0), p2(0, 0, 0), n2(0, 0, 0);
        const float d1 = tree.collision->GetRayCollision(many[i].origin, many[i].dir, &p1, &n1, closest);
        const float d2 = slow.GetRayCollision(many[i].origin, many[i].dir, &p2, &n2, closest);
        ++checkedSegments;
        if (!SameBits(&d1, &d2, sizeof d1) || !SameBits(&p1, &p2, sizeof p1) ||
            !SameBits(&n1, &n2, sizeof n1))
          ++differences;
      }
      const auto manyBoxes = bench_scenes::CharacterBoxes(mesh, 100000, 12);
      Hx_List a, b;
      for (const auto& box : manyBoxes) {
        D3DXVECTOR3 lo = box.first, hi = box.second;
        a.ReleaseItems();
        b.ReleaseItems();
        tree.collision->AddBoxCollisionPolygonsToList(&a, &lo, &hi);
        slow.AddBoxCollisionPolygonsToList(&b, &lo, &hi);
        ++checkedBoxes;
        bool same = a.GetItemCount() == b.GetItemCount();
        // Compared position by position with no sorting, so the two paths must also list the
        // polygons in the same order.
        for (int k = 0; same && k < a.GetItemCount(); ++k) same = a.GetItem(k) == b.GetItem(k);
        differences += !same;
      }
      for (const auto& sphere : bench_scenes::Spheres(mesh, 100000, 13)) {
        ++checkedSpheres;
        differences += tree.collision->GetIfSphereCollision(sphere.center, sphere.radius) !=
                       slow.GetIfSphereCollision(sphere.center, sphere.radius);
      }
    }

    // Answers against the peers.
    int rayMismatch = 0, embreeMismatch = 0, boxMismatch = 0;
    std::vector<int> oursFound, theirsFound;
    for (const auto& s : segments) {
      const float ours = tree.Ray(s.origin, s.dir, nullptr, nullptr, true);
      NearestRay ray(btVector3(s.origin.x, s.origin.y, s.origin.z),
                     btVector3(s.origin.x + s.dir.x, s.origin.y + s.dir.y, s.origin.z + s.dir.z));
      bullet->shape->performRaycast(&ray, ray.m_from, ray.m_to);
      // The hit fraction times the segment length gives a distance comparable with ours; -1 stands
      // for a miss on both sides.
      const float theirs = ray.hit ? ray.m_hitFraction * D3DXVec3Length(&s.dir) : -1.0f;
      rayMismatch += !SameDistance(ours, theirs);
      embreeMismatch += !SameDistance(ours, embree->Nearest(s));
    }
    for (const auto& b : boxes) {
      oursFound.clear();
      theirsFound.clear();
      tree.Box(oursFound, b.first, b.second);
      BoxCandidates candidates(b.first, b.second, theirsFound);
      bullet->shape->processAllTriangles(&candidates, btVector3(b.first.x, b.first.y, b.first.z),
                                         btVector3(b.second.x, b.second.y, b.second.z));
      // Sorted before comparing, because the two trees report the same triangles in different
      // orders.
      std::sort(oursFound.begin(), oursFound.end());
      std::sort(theirsFound.begin(), theirsFound.end());
      boxMismatch += oursFound != theirsFound;
    }

    // Rates: the contenders take turns, one pass over the queries each per round; each keeps
    // its least processor time of the rounds.
    enum { kOursRay, kBulletRay, kEmbreeRay, kVirtualRay, kOursFirst, kVirtualFirst, kOursBox,
           // The contenders in the order each round runs them; the last enumerator is their count.
           kBulletBox, kVirtualBox, kOursSphere, kVirtualSphere, kContenders };
    double best[kContenders];
    // Starts high so the first pass of each contender always sets its best.
    std::fill(best, best + kContenders, 1e30);
    Hx_List found;
    // Times one pass of one contender over its whole query set and keeps the least time per query
    // seen so far.
    auto pass = [&](int who) {
      const double start = ThreadSeconds();
      switch (who) {
        case kOursRay:
        case kOursFirst:
          for (const auto& s : segments)
            tree.collision->GetRayCollision(s.origin, s.dir, nullptr, nullptr, who == kOursRay);
          break;
        case kVirtualRay:
        case kVirtualFirst:
          for (const auto& s : segments)
            slow.GetRayCollision(s.origin, s.dir, nullptr, nullptr, who == kVirtualRay);
          break;
        case kBulletRay:
          for (const auto& s : segments) {
            NearestRay ray(btVector3(s.origin.x, s.origin.y, s.origin.z),
                           btVector3(s.origin.x + s.dir.x, s.origin.y + s.dir.y, s.origin.z + s.dir.z));
            bullet->shape->performRaycast(&ray, ray.m_from, ray.m_to);
          }
          break;
        case kEmbreeRay:
          for (const auto& s : segments) embree->Nearest(s);
          break;
        case kOursBox:
        case kVirtualBox:
          for (const auto& b : boxes) {
            D3DXVECTOR3 lo = b.first, hi = b.second;
            found.ReleaseItems();
            (who == kOursBox ? static_cast<Kv_DX8_CollisionObject&>(*tree.collision)
                             : static_cast<Kv_DX8_CollisionObject&>(slow))
                .AddBoxCollisionPolygonsToList(&found, &lo, &hi);
          }
          break;
        case kOursSphere:
          for (const auto& sphere : spheres)
            tree.collision->GetIfSphereCollision(sphere.center, sphere.radius);
          break;
        case kVirtualSphere:
          for (const auto& sphere : spheres) slow.GetIfSphereCollision(sphere.center, sphere.radius);
          break;
        case kBulletBox:
          for (const auto& b : boxes) {
            theirsFound.clear();
            BoxCandidates candidates(b.first, b.second, theirsFound);
            bullet->shape->processAllTriangles(&candidates, btVector3(b.first.x, b.first.y, b.first.z),
                                               btVector3(b.second.x, b.second.y, b.second.z));
          }
          break;
      }
      // The seconds of the pass divided by the number of queries.
      best[who] = std::min(best[who], (ThreadSeconds() - start) / queries);
    };
    // Five rounds with the contenders interleaved, so a change in the machine's load falls on all
    // of them rather than on one.
    for (int round = 0; round < 5; ++round)
      for (int who = 0; who < kContenders; ++who) pass(who);

    const double tri = mesh.TriangleCount();
    // 1e-3 / best converts seconds per query into thousands of queries per second: 2e-6 s gives
    // 500 k/s.
    std::printf("%-12s %9d | %7.1f %7.1f %7.1f     | %8.0f %8.0f %8.0f (%6.0f)            | %6.0f (%6.0f)    "
                "| %6.0f %6.0f (%6.0f) | %6.1f (%5.1f) %6.1f\n",
                mesh.name.c_str(), mesh.TriangleCount(), oursBuild * 1e3, bulletBuild * 1e3,
                embreeBuild * 1e3, 1e-3 / best[kOursRay], 1e-3 / best[kBulletRay],
                1e-3 / best[kEmbreeRay], 1e-3 / best[kVirtualRay], 1e-3 / best[kOursFirst],
                1e-3 / best[kVirtualFirst], 1e-3 / best[kOursBox], 1e-3 / best[kBulletBox],
                1e-3 / best[kVirtualBox], oursBytes / tri, indexBytes / tri, bulletBytes / tri);
    char line[1024];
    // The build ratios are our time over theirs, so below 1 means we build faster. The rate ratios
    // are their time over ours, so above 1 means we answer faster. The empty string fills the
    // second name field so the answers line lines up under the ratios.
    std::snprintf(line, sizeof line,
                  "%-12s ratios: build time %.2fx bullet, %.2fx embree; nearest segments/s %.2fx "
                  "bullet, %.2fx embree, %.2fx virtual path; first hit %.2fx virtual path; boxes/s "
                  "%.2fx bullet, %.2fx virtual path; spheres/s %.0fk, %.2fx virtual path\n"
                  "%-12s answers: bit-identical to the virtual path unless counted: %lld of %lld "
                  "segments, %lld boxes and %lld spheres differ; against peers: segments differ from bullet %d, "
                  "embree %d of %d; boxes differ from bullet %d of %d\n",
                  mesh.name.c_str(), oursBuild / bulletBuild, oursBuild / embreeBuild,
                  best[kBulletRay] / best[kOursRay], best[kEmbreeRay] / best[kOursRay],
                  best[kVirtualRay] / best[kOursRay], best[kVirtualFirst] / best[kOursFirst],
                  best[kBulletBox] / best[kOursBox], best[kVirtualBox] / best[kOursBox],
                  1e-3 / best[kOursSphere], best[kVirtualSphere] / best[kOursSphere], "",
                  differences, checkedSegments, checkedBoxes, checkedSpheres, rayMismatch, embreeMismatch, queries,
                  boxMismatch, queries);
    notes.push_back(line);
    // Flushed so each scene's row appears as soon as that scene is done.
    std::fflush(stdout);
    // Requires bit identity with the virtual path and exact agreement with the physics library on
    // boxes, but lets each peer differ on up to a thousandth of the segments: 20 of 20,000.
    allAgree = allAgree && differences == 0 && boxMismatch == 0 && rayMismatch <= queries / 1000 &&
               embreeMismatch <= queries / 1000;
  }
  for (const std::string& note : notes) std::printf("%s", note.c_str());
  rtcReleaseDevice(device);
  std::printf("answers %s\n", allAgree ? "agree" : "DISAGREE");
  // A nonzero exit status when any scene's answers disagree.
  return allAgree ? 0 : 1;
}
