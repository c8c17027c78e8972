// Build time and query rates of the collision object on the benchmark scenes, through the
// channel as other channels call it (identity world matrix).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/collision_object/bench_scenes.h"
#include "collision_object/segment_candidates.h"
#include "tests/collision_object/soup_scene.h"

namespace {

using bench_scenes::Mesh;
using Tree = collision_scene::SoupScene<>;

// Sets the tree depth before the mesh and the build, so the build uses the depth chosen for this
// scene's size: 8 up to 50,000 triangles, 16 above.
void Fill(Tree& tree, const Mesh& mesh) {
  tree.collision->SetTreeDepth(bench_scenes::TreeDepthFor(mesh));
  tree.SetMesh(mesh.vertices, mesh.indices);
  tree.Build();
}

// One scene with its built tree and its query sets, made before any benchmark is registered. The
// benchmarks take a raw pointer to it, so it must outlive RunSpecifiedBenchmarks.
struct Prepared {
  Mesh mesh;
  Tree tree;
  std::vector<bench_scenes::Segment> segments;
  std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> boxes;
  std::vector<bench_scenes::Sphere> spheres;
};

// Polygon list and tree from the linked object's mesh: a rebuild of the channel.
void BM_Build(benchmark::State& state, Prepared* p) {
  // Every iteration rebuilds the same tree, so the time is per rebuild. The node count below comes
  // from the last rebuild.
  for (auto _ : state) benchmark::DoNotOptimize(p->tree.collision->BuildBSPTree());
  state.counters["nodes"] = p->tree.collision->GetTreeNodeCount();
  state.counters["triangles"] = p->mesh.TriangleCount();
}

// closest true asks for the nearest hit and false for the first one found; these register as
// SegmentNearest and SegmentFirst. The index wraps modulo the set size, so long runs replay the
// 4096 segments in the same order.
void BM_Segment(benchmark::State& state, Prepared* p, bool closest) {
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const bench_scenes::Segment& s = p->segments[i++ % p->segments.size()];
    const float d = p->tree.Ray(s.origin, s.dir, nullptr, nullptr, closest);
    // A negative distance means no hit; hit% is the share of iterations that found one.
    hits += d >= 0;
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["hit%"] = 100.0 * static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_Box(benchmark::State& state, Prepared* p) {
  std::size_t i = 0, found = 0;
  // One vector is cleared and reused for every query, so its growth is paid once and not timed on
  // each call.
  std::vector<int> out;
  for (auto _ : state) {
    const auto& b = p->boxes[i++ % p->boxes.size()];
    out.clear();
    p->tree.Box(out, b.first, b.second);
    found += out.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  // The average number of triangles reported per box over all iterations.
  state.counters["tris/query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_Sphere(benchmark::State& state, Prepared* p) {
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const bench_scenes::Sphere& s = p->spheres[i++ % p->spheres.size()];
    const bool hit = p->tree.Sphere(s.center, s.radius);
    hits += hit;
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["hit%"] = 100.0 * static_cast<double>(hits) / static_cast<double>(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("processor", bench_scenes::ProcessorName());
  benchmark::AddCustomContext("segment rejections at a time",
                              std::to_string(SegmentCandidateWidth()));
  // The scenes are held through unique_ptr so each Prepared keeps its address as the vector grows;
  // the registered raw pointers depend on that.
  std::vector<std::unique_ptr<Prepared>> scenes;
  for (Mesh& mesh : bench_scenes::AllScenes()) {
    auto p = std::make_unique<Prepared>();
    // Moved out of the temporary vector from AllScenes, which lives until the loop ends, so the
    // largest mesh is not copied.
    p->mesh = std::move(mesh);
    Fill(p->tree, p->mesh);
    // 4096 queries of each kind, with the generators' default seeds, so every run and machine asks
    // the same questions.
    p->segments = bench_scenes::Segments(p->mesh, 4096);
    p->boxes = bench_scenes::CharacterBoxes(p->mesh, 4096);
    p->spheres = bench_scenes::Spheres(p->mesh, 4096);
    scenes.push_back(std::move(p));
  }
  for (auto& p : scenes) {
    const std::string name = p->mesh.name;
    Prepared* raw = p.get();
    // Builds are slow on the large scenes, so they are reported in milliseconds and given at least
    // half a second of measuring.
    benchmark::RegisterBenchmark(("Build/" + name).c_str(), BM_Build, raw)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
    benchmark::RegisterBenchmark(("SegmentNearest/" + name).c_str(), BM_Segment, raw, true);
    benchmark::RegisterBenchmark(("SegmentFirst/" + name).c_str(), BM_Segment, raw, false);
    benchmark::RegisterBenchmark(("CharacterBox/" + name).c_str(), BM_Box, raw);
    benchmark::RegisterBenchmark(("Sphere/" + name).c_str(), BM_Sphere, raw);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
