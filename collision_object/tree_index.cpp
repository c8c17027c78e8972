#include "collision_object/tree_index.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "collision_object/box_candidates.h"
#include "collision_object/box_query_triangle.h"
#include "collision_object/corner_lanes.h"
#include "collision_object/line_piece_aabb.h"
#include "collision_object/ray_triangle.h"
#include "collision_object/segment_candidates.h"
#include "collision_object/sqr_distance_point_poly.h"
#include "collision_object/tree_build.h"
#include "collision_object/tree_queries.h"
#include "collision_object/tri_box_overlap.h"
#include "host/hx_list.h"

namespace {

// Nodes split at most kMaxBuildDepth + 1 times; a depth-first stack holds one pending sibling
// per level.
constexpr int kStackSize = 2 * (kMaxBuildDepth + 2);

// What the segment test reads of a triangle, from its corners. edge0 and edge1 are computed as
// the polygon record computes them, so they are the same numbers.
struct CornerTriangle {
  D3DXVECTOR3 vertex0, vertex1, vertex2, edge0, edge1, normal;
};

void* AsItem(std::intptr_t number) { return reinterpret_cast<void*>(number); }

// Below this magnitude of coordinates no product in the segment test can overflow, so every
// distance it gives is finite and the bounds below hold; nor can the box query's overlap test.
constexpr float kExactRange = 1e9f;
static_assert(kExactRange <= BoxQueryShape::kNoOverflowRange);

// False for a coordinate at or beyond the range, and for NaN.
bool InRange(const D3DXVECTOR3& v) {
  return std::fabs(v.x) < kExactRange && std::fabs(v.y) < kExactRange &&
         std::fabs(v.z) < kExactRange;
}

// Coordinates here are finite: plain comparisons, no library call.
float MaxMagnitude(const D3DXVECTOR3& v) {
  return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

// A node's content box from its lines, each corner in one register (x, y, z, 0): lane by lane
// the product and sum ContentGrid::At makes, so the very bounds the build checked.
class ContentReader {
 public:
  explicit ContentReader(const ContentGrid& grid)
      : origin_(_mm_setr_ps(grid.Origin(0), grid.Origin(1), grid.Origin(2), 0.0f)),
        step_(_mm_setr_ps(grid.Step(0), grid.Step(1), grid.Step(2), 0.0f)) {}

  void Read(const IndexedNode& node, __m128& lo, __m128& hi) const {
    using Extra = IndexedNode::Extra;
    static_assert(sizeof(Extra) == 16 && offsetof(Extra, contentLo) == 0 &&
                  offsetof(Extra, contentHi) == 6);
    // The six lines and the order after them.
    const __m128i lines = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&node.extra));
    const __m128i zero = _mm_setzero_si128();
    const __m128 first = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lines, zero));   // lo x y z, hi x
    const __m128 second = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lines, zero));  // hi y z, order
    const __m128 highs = _mm_shuffle_ps(first, second, _MM_SHUFFLE(1, 0, 3, 3));
    lo = _mm_add_ps(origin_, _mm_mul_ps(first, step_));
    hi = _mm_add_ps(origin_,
                    _mm_mul_ps(_mm_shuffle_ps(highs, highs, _MM_SHUFFLE(3, 3, 2, 0)), step_));
  }

  // The squared distance from point (x, y, z, 0) to the node's content box, without a branch:
  // its rounding lies far below the margin the nearest-hit walk prunes with.
  float SquaredDistance(const IndexedNode& node, __m128 point) const {
    __m128 lo, hi;
    Read(node, lo, hi);
    const __m128 out =
        _mm_max_ps(_mm_max_ps(_mm_sub_ps(lo, point), _mm_sub_ps(point, hi)), _mm_setzero_ps());
    const __m128 square = _mm_mul_ps(out, out);                              // x y z 0
    const __m128 pairs = _mm_add_ps(square, _mm_movehl_ps(square, square));  // x+z, y
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1))));
  }

 private:
  __m128 origin_, step_;
};

// A node spans two cache lines: both are asked for.
void PrefetchNode(const BSPTree* node) {
  __builtin_prefetch(node);
  __builtin_prefetch(reinterpret_cast<const char*>(node) + sizeof(IndexedNode) - 1);
}

}  // namespace

TreeIndex::~TreeIndex() {
  // Before the blocks go: the children's destructors run in them.
  delete left;
  delete right;
  left = right = nullptr;
}

BSPTree* TreeIndex::NewNode() {
  if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
    const int capacity =
        blocks_.empty() ? kFirstBlockNodes : std::min(2 * blocks_.back().capacity, kMaxBlockNodes);
    Block block;
    block.storage.reset(
        new (std::nothrow) unsigned char[static_cast<std::size_t>(capacity) * sizeof(IndexedNode)]);
    if (!block.storage) return nullptr;
    block.capacity = capacity;
    try {
      blocks_.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  Block& last = blocks_.back();
  auto* node = new (last.Node(last.used++)) IndexedNode;
  node->extra.order = ++nodeCount_;
  return node;
}

bool TreeIndex::Finish(PolygonInfoItem* const* polygons, int count) {
  ready_ = false;
  try {
    corners_.assign(static_cast<std::size_t>(count), Corners{});
    handedOutMark_.assign(static_cast<std::size_t>(count), 0);
    handedOut_.clear();
  } catch (const std::bad_alloc&) {
    return false;
  }
  scale_ = 0;
  const float inf = std::numeric_limits<float>::infinity();
  D3DXVECTOR3 lo(inf, inf, inf), hi(-inf, -inf, -inf);
  for (int i = 0; i < count; ++i) {
    const PolygonInfoItem* p = polygons[i];
    if (!p || p->listIndex != i) return false;  // numbers are list positions
    if (!InRange(p->vertex0) || !InRange(p->vertex1) || !InRange(p->vertex2)) return false;
    corners_[static_cast<std::size_t>(i)] = {p->vertex0, p->vertex1, p->vertex2};
    scale_ = std::max(
        {scale_, MaxMagnitude(p->vertex0), MaxMagnitude(p->vertex1), MaxMagnitude(p->vertex2)});
    for (const D3DXVECTOR3* v : {&p->vertex0, &p->vertex1, &p->vertex2})
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], (*v)[a]);
        hi[a] = std::max(hi[a], (*v)[a]);
      }
  }
  // The grid spans every corner, so every content box lies on it.
  grid_ = count > 0 ? ContentGrid(lo, hi) : ContentGrid();
  WidenAndRound(*this, lo, hi);
  // The vector gathers index corners in 32-bit lanes.
  width_ = count < 200000000 ? SegmentCandidateWidth() : 4;
  ready_ = true;
  return true;
}

void TreeIndex::WidenAndRound(IndexedNode& node, D3DXVECTOR3& lo, D3DXVECTOR3& hi) {
  // Every corner is finite (Finish refuses others), so the vector minimum and maximum take
  // what the comparisons would; the fourth lanes are not read.
  const float inf = std::numeric_limits<float>::infinity();
  __m128 low = _mm_set1_ps(inf), high = _mm_set1_ps(-inf);
  if (node.isLeaf) {
    for (int i = 0; i < node.polygonCount; ++i) {
      const std::uint32_t number = static_cast<std::uint32_t>(node.polygonIndices[i]);
      if (number >= corners_.size()) continue;
      const auto [a, b, c] = LoadCornerLanes(&corners_[number].v0.x);
      low = _mm_min_ps(low, _mm_min_ps(a, _mm_min_ps(b, c)));
      high = _mm_max_ps(high, _mm_max_ps(a, _mm_max_ps(b, c)));
    }
  }
  for (BSPTree* child : {node.left, node.right})
    if (child) {
      D3DXVECTOR3 childLo, childHi;
      WidenAndRound(*static_cast<IndexedNode*>(child), childLo, childHi);
      low = _mm_min_ps(low, _mm_setr_ps(childLo.x, childLo.y, childLo.z, inf));
      high = _mm_max_ps(high, _mm_setr_ps(childHi.x, childHi.y, childHi.z, -inf));
    }
  float l[4], h[4];
  _mm_storeu_ps(l, low);
  _mm_storeu_ps(h, high);
  lo = D3DXVECTOR3(l[0], l[1], l[2]);
  hi = D3DXVECTOR3(h[0], h[1], h[2]);
  // A node without triangles keeps the grid's far corner as its low one and the near as its
  // high: an empty box.
  for (int a = 0; a < 3; ++a) {
    const bool empty = !(lo[a] <= hi[a]);
    node.extra.contentLo[a] =
        static_cast<std::uint16_t>(empty ? ContentGrid::kTop : grid_.LastAtOrBelow(a, lo[a]));
    node.extra.contentHi[a] =
        static_cast<std::uint16_t>(empty ? 0 : grid_.FirstAtOrAbove(a, hi[a]));
  }
}

void TreeIndex::AddHandedOut(std::uint32_t number, const PolygonInfoItem* record) noexcept {
  try {
    handedOut_.push_back({number, record});
  } catch (const std::bad_alloc&) {
    ready_ = false;  // an edit could no longer be seen
    return;
  }
  handedOutMark_[number] = 1;
}

void TreeIndex::CheckHandedOut() noexcept {
  auto same = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  };
  for (const HandedOut& h : handedOut_) {
    handedOutMark_[h.number] = 0;
    const Corners& c = corners_[h.number];
    const PolygonInfoItem& r = *h.record;
    // What the descents read of a record: its corners and, in the segment test, its edges.
    if (!same(r.vertex0, c.v0) || !same(r.vertex1, c.v1) || !same(r.vertex2, c.v2) ||
        !same(r.edge0, c.v1 - c.v0) || !same(r.edge1, c.v2 - c.v0))
      ready_ = false;
  }
  handedOut_.clear();
}

bool TreeIndex::Ray(const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, float length, bool closest,
                    const Hx_List& polygons, float& hitDistance, D3DXVECTOR3* hitPoint,
                    D3DXVECTOR3* hitNormal) const {
  if (!ready_ || !InRange(origin) || !InRange(dir) || !(length < kExactRange)) return false;
  // A hit point lies on its triangle up to rounding, so it is no nearer the origin than the
  // content box around the triangle less a few units in the last place of the coordinates.
  // The margin is far above that, so a pruned subtree cannot hold a hit as near as the best.
  const float slack = 1e-4f * (scale_ + MaxMagnitude(origin));
  const ContentReader content(grid_);
  const __m128 from = _mm_setr_ps(origin.x, origin.y, origin.z, 0.0f);

  const IndexedNode* stack[kStackSize];
  int top = 0;
  stack[top++] = this;
  bool found = false;
  float bestDistance = 0;
  std::uint64_t bestKey = 0;  // leaf order, then position in the leaf: the descent's scan order
  D3DXVECTOR3 bestPoint;
  std::int32_t bestNumber = 0;
  // Nearest: only a hit within the best distance can matter; first: only one on the segment.
  float limit = length;
  while (top > 0) {
    const IndexedNode* node = stack[--top];
    const float reach = limit + slack + 1e-4f * limit;
    if (content.SquaredDistance(*node, from) > reach * reach) continue;
    if (!LinePieceAABB(node->boxMin, node->boxMax, origin, dir, length)) continue;
    if (node->isLeaf) {
      const std::int32_t* numbers = node->polygonIndices;
      const int count = node->polygonCount;
      for (int i = 0; i < count; ++i)
        if (static_cast<std::uint32_t>(numbers[i]) < corners_.size())
          __builtin_prefetch(&corners_[static_cast<std::uint32_t>(numbers[i])]);
      // Most triangles of a leaf miss: four at a time are put through the test's rejections,
      // and only those left run the whole test.
      bool stop = false;
      auto test = [&](int i) {
        const std::uint32_t number = static_cast<std::uint32_t>(numbers[i]);
        const Corners& c = corners_[number];
        const CornerTriangle t{c.v0, c.v1, c.v2, c.v1 - c.v0, c.v2 - c.v0, {}};
        D3DXVECTOR3 point;
        float d;
        if (!SegmentTriangleHit(t, origin, dir, length, false, point, d)) return true;
        if (!std::isfinite(d)) return false;
        const std::uint64_t key =
            (static_cast<std::uint64_t>(node->extra.order) << 32) | static_cast<std::uint32_t>(i);
        if (!found || d < bestDistance || (d == bestDistance && key < bestKey)) {
          found = true;
          bestDistance = d;
          bestKey = key;
          bestPoint = point;
          bestNumber = static_cast<std::int32_t>(number);
          limit = d;
        }
        if (!closest) stop = true;
        return true;
      };
      const std::uint32_t size = static_cast<std::uint32_t>(corners_.size());
      const D3DXVECTOR3* corners = &corners_[0].v0;
      int i = 0;
      // The widest vectors first, then four at a time; a group holding a number without a
      // polygon goes one by one.
      for (const int width : {width_, 4}) {
        for (; i + width <= count && !stop; i += width) {
          const auto* n = reinterpret_cast<const std::uint32_t*>(numbers + i);
          bool valid = true;
          for (int k = 0; k < width; ++k) valid = valid && n[k] < size;
          if (!valid) {
            for (int k = 0; k < width && !stop; ++k)
              if (n[k] < size && !test(i + k)) return false;
            continue;
          }
          unsigned candidates = SegmentCandidates(width, corners, n, origin, dir);
          for (int k = 0; candidates && !stop; ++k, candidates >>= 1)
            if ((candidates & 1) && !test(i + k)) return false;
        }
      }
      for (; i < count && !stop; ++i)
        if (static_cast<std::uint32_t>(numbers[i]) < size && !test(i)) return false;
      if (found && !closest) break;
      continue;
    }
    const auto* lower = static_cast<const IndexedNode*>(node->left);
    const auto* upper = static_cast<const IndexedNode*>(node->right);
    if (!lower && !upper) continue;  // both subtrees deleted
    if (!closest) {
      // The first hit in the descent's order: lower subtree first.
      if (upper) stack[top++] = upper;
      if (lower) stack[top++] = lower;
      continue;
    }
    // Nearest: the child on the origin's side of the split first, so that the best distance
    // shrinks early and prunes the other.
    const int axis = SplitAxis(node->boxMin, node->boxMax);
    const float split = lower ? lower->boxMax[axis] : upper->boxMin[axis];
    const IndexedNode* nearChild = origin[axis] < split ? lower : upper;
    const IndexedNode* farChild = nearChild == lower ? upper : lower;
    if (farChild) {
      PrefetchNode(farChild);
      stack[top++] = farChild;
    }
    if (nearChild) stack[top++] = nearChild;
  }
  if (!found) return true;
  hitDistance = bestDistance;
  if (hitPoint) *hitPoint = bestPoint;
  if (hitNormal) {
    const auto* polygon = static_cast<const PolygonInfoItem*>(polygons.GetItem(bestNumber));
    if (polygon) *hitNormal = polygon->normal;
  }
  return true;
}

void TreeIndex::Box(Hx_List& list, const D3DXVECTOR3& qmin, const D3DXVECTOR3& qmax, Hx_List& marks,
                    std::int32_t queryNumber) const {
  const BoxQueryShape box(qmin, qmax);
  auto apart = [&qmin, &qmax](const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
    return lo.x > qmax.x || hi.x < qmin.x || lo.y > qmax.y || hi.y < qmin.y || lo.z > qmax.z ||
           hi.z < qmin.z;
  };

  const ContentReader content(grid_);
  const __m128 queryLo = _mm_setr_ps(qmin.x, qmin.y, qmin.z, 0.0f);
  const __m128 queryHi = _mm_setr_ps(qmax.x, qmax.y, qmax.z, 0.0f);
  auto contentApart = [&](const IndexedNode& node) {
    __m128 lo, hi;
    content.Read(node, lo, hi);
    return (_mm_movemask_ps(_mm_or_ps(_mm_cmpgt_ps(lo, queryHi), _mm_cmplt_ps(hi, queryLo))) & 7) !=
           0;
  };

  const std::uint32_t size = static_cast<std::uint32_t>(corners_.size());
  const D3DXVECTOR3* corners = size ? &corners_[0].v0 : nullptr;
  const IndexedNode* stack[kStackSize];
  int top = 0;
  stack[top++] = this;
  while (top > 0) {
    const IndexedNode* node = stack[--top];
    // Every triangle below lies within the content box, so when the query box misses it each
    // would fail the triangle's own box reject.
    if (contentApart(*node) || apart(node->boxMin, node->boxMax)) continue;
    if (!node->isLeaf) {
      // The upper child lies far from its parent: it is fetched while the lower subtree is
      // walked.
      for (const BSPTree* child : {node->right, node->left})
        if (child) {
          PrefetchNode(child);
          stack[top++] = static_cast<const IndexedNode*>(child);
        }
      continue;
    }
    // The cheap reject runs over up to 32 entries at a time; the marks, the overlap test and
    // the list follow for the entries left, in the leaf's order.
    const auto* numbers = reinterpret_cast<const std::uint32_t*>(node->polygonIndices);
    for (int at = 0; at < node->polygonCount; at += 32) {
      const int run = std::min(32, node->polygonCount - at);
      for (unsigned left = BoxCandidates(corners, size, numbers + at, run, qmin, qmax); left;
           left &= left - 1) {
        const std::uint32_t number = numbers[at + __builtin_ctz(left)];
        const Corners& c = corners_[number];
        if (marks.GetItem(static_cast<std::int32_t>(number)) == AsItem(queryNumber)) continue;
        if (!box.SurelyOverlaps(&c.v0, /*cornersSmall=*/true) &&
            !box.Overlaps(
                c.v0, c.v1, c.v2,
                [](const float* centre, const float* half, const float(*verts)[3]) {
                  return TriBoxOverlap(centre, half, verts);
                },
                /*cornersSmall=*/true))
          continue;
        list.AddItem(AsItem(number));
        marks.SetItem(AsItem(queryNumber), static_cast<std::int32_t>(number));
      }
    }
  }
}

bool TreeIndex::Sphere(const D3DXVECTOR3& center, float radiusSquared) const {
  // Only the nodes' own boxes prune, as in the descent: a content box would not be a safe
  // bound, as the distance of a degenerate triangle may round far below the true one.
  struct Plain {
    float Square(float x) const { return x * x; }
  } plain;
  const std::uint32_t size = static_cast<std::uint32_t>(corners_.size());
  const BSPTree* stack[kStackSize];
  int top = 0;
  stack[top++] = this;
  while (top > 0) {
    const BSPTree* node = stack[--top];
    if (SqrDistancePointBox(plain, center, node->boxMin, node->boxMax) > radiusSquared) continue;
    if (node->isLeaf) {
      for (int i = 0; i < node->polygonCount; ++i) {
        const std::uint32_t number = static_cast<std::uint32_t>(node->polygonIndices[i]);
        if (number >= size) continue;
        const Corners& c = corners_[number];
        // The record's edges are these differences, computed alike.
        if (SqrDistancePointTriangle(center, c.v0, c.v1 - c.v0, c.v2 - c.v0) < radiusSquared)
          return true;
      }
      continue;
    }
    // The child on the centre's side first: where a triangle is close, it is found sooner.
    const BSPTree* lower = node->left;
    const BSPTree* upper = node->right;
    if (lower && upper) {
      const int axis = SplitAxis(node->boxMin, node->boxMax);
      if (!(center[axis] < lower->boxMax[axis])) std::swap(lower, upper);
    }
    if (upper) {
      PrefetchNode(upper);
      stack[top++] = upper;
    }
    if (lower) stack[top++] = lower;
  }
  return false;
}
