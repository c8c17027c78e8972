// The pure geometry of the collision object: triangle/box, segment/box, segment/triangle,
// point/triangle distance, polygon records and split classification.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "collision_object/box_candidates.h"
#include "collision_object/box_query_triangle.h"
#include "collision_object/bsp_tree.h"
#include "collision_object/content_grid.h"
#include "collision_object/line_piece_aabb.h"
#include "collision_object/polygon_info_item.h"
#include "collision_object/ray_triangle.h"
#include "collision_object/segment_candidates.h"
#include "collision_object/sqr_distance_point_poly.h"
#include "collision_object/tri_box_overlap.h"

namespace {

PolygonInfoItem Triangle(D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c) {
  PolygonInfoItem p;
  SetPolygonCorners(p, a, b, c);
  return p;
}

const PolygonInfoItem kUnitXY = Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});

TEST(PolygonInfoItem, EdgesAndNormalFollowTheWinding) {
  EXPECT_EQ(kUnitXY.edge0, D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(kUnitXY.edge1, D3DXVECTOR3(0, 1, 0));
  EXPECT_EQ(kUnitXY.normal, D3DXVECTOR3(0, 0, 1));
  EXPECT_EQ(Triangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0}).normal, D3DXVECTOR3(0, 0, -1));
  // A degenerate triangle keeps a zero normal rather than NaN.
  EXPECT_EQ(Triangle({1, 1, 1}, {2, 2, 2}, {3, 3, 3}).normal, D3DXVECTOR3(0, 0, 0));
}

struct TriBoxCase {
  const char* name;
  float centre[3];
  float half[3];
  float tri[3][3];
  int expected;
};

class TriBoxOverlapCases : public ::testing::TestWithParam<TriBoxCase> {};

TEST_P(TriBoxOverlapCases, MatchesExpected) {
  const TriBoxCase& c = GetParam();
  EXPECT_EQ(TriBoxOverlap(c.centre, c.half, c.tri), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TriBoxOverlapCases,
    ::testing::Values(
        TriBoxCase{"AroundOrigin", {0, 0, 0}, {1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1},
        TriBoxCase{"AboveFace", {0, 0, 1.5f}, {1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0},
        // The box's lower face lies in the triangle's plane: the plane test's >= keeps it.
        TriBoxCase{"TouchingFace", {0, 0, 1}, {1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1},
        TriBoxCase{"TriangleInsideBox", {0, 0, 0}, {5, 5, 5}, {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}}, 1},
        TriBoxCase{"BoxInsideTriangle", {0.2f, 0.2f, 0}, {0.01f, 0.01f, 0.01f},
                   {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1},
        // Beyond the hypotenuse: only the edge-cross-axis test separates it.
        TriBoxCase{"BeyondHypotenuse", {0.8f, 0.8f, 0}, {0.1f, 0.1f, 0.1f},
                   {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0},
        TriBoxCase{"TouchingEdge", {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.5f},
                   {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1},
        TriBoxCase{"TouchingCorner", {2, 0, 0}, {1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1},
        TriBoxCase{"BesideOnX", {3, 0, 0}, {1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0},
        // Slanted plane passing a box corner: separated by the plane test only.
        TriBoxCase{"SlantedPlaneMisses", {0, 0, 0}, {1, 1, 1},
                   {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}}, 0},
        TriBoxCase{"SlantedPlaneCuts", {0, 0, 0}, {1, 1, 1}, {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaneBoxOverlap, InclusiveOnTheFarSideOnly) {
  const float n[3] = {0, 0, 1};
  const float h[3] = {1, 1, 1};
  EXPECT_EQ(PlaneBoxOverlap(n, 1.0f, h), 1);   // plane z = -1 touches the bottom face
  EXPECT_EQ(PlaneBoxOverlap(n, -1.0f, h), 1);  // plane z = 1 touches the top face
  EXPECT_EQ(PlaneBoxOverlap(n, 1.5f, h), 0);
  EXPECT_EQ(PlaneBoxOverlap(n, -1.5f, h), 0);
}

// The box query takes a triangle whose corners lie within the box as overlapping without the
// test. That must never say yes where the test says no: corners on the faces and the box's
// corners (where the test's comparisons meet their bounds), centres that round, flat boxes,
// degenerate triangles, coordinates near the index's range and near underflow. Corners a little
// beyond the box show the check is not looser than the box.
TEST(BoxQueryShape, SurelyOverlapsOnlyWhereTheTestOverlaps) {
  struct Case {
    D3DXVECTOR3 qmin, qmax;
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 1, 1}},
      {{-0.3f, 1.7f, -2.9f}, {0.4f, 3.1f, -0.1f}},     // centres and half sizes round
      {{-5, 2, -5}, {5, 2, 5}},                        // flat in y
      {{-9.9e8f, -1, 3e8f}, {-9.8e8f, 1, 3.0001e8f}},  // near the index's range
      {{1e-30f, -2e-30f, 0}, {3e-30f, 0, 1e-30f}},     // products underflow
  };
  std::mt19937 rng(37);
  int sure = 0, checked = 0;
  for (const Case& c : cases) {
    const BoxQueryShape shape(c.qmin, c.qmax);
    auto corner = [&](float spill) {
      D3DXVECTOR3 v;
      for (int a = 0; a < 3; ++a) {
        const float lo = c.qmin[a], hi = c.qmax[a];
        // A quarter of the coordinates on each face, the rest anywhere.
        const unsigned pick = rng() % 4;
        const float t = std::uniform_real_distribution<float>(-spill, 1 + spill)(rng);
        const float at = spill > 0 ? lo + (hi - lo) * t : std::clamp(lo + (hi - lo) * t, lo, hi);
        v[a] = pick == 0 ? lo : pick == 1 ? hi : at;
      }
      return v;
    };
    for (int k = 0; k < 20000; ++k) {
      const float spill = k % 2 ? 0.0f : 0.3f;
      D3DXVECTOR3 v[3] = {corner(spill), corner(spill), corner(spill)};
      if (k % 7 == 0) v[2] = v[k % 2];  // degenerate
      const float tri[3][3] = {
          {v[0].x, v[0].y, v[0].z}, {v[1].x, v[1].y, v[1].z}, {v[2].x, v[2].y, v[2].z}};
      const bool overlaps = TriBoxOverlap(shape.centre, shape.half, tri) == 1;
      const bool surely = shape.SurelyOverlaps(v, true);
      ++checked;
      sure += surely;
      ASSERT_TRUE(!surely || overlaps) << "case " << &c - cases << " triangle " << k;
      EXPECT_FALSE(shape.SurelyOverlaps(v, /*cornersSmall=*/false));
    }
  }
  EXPECT_GT(sure, checked / 4);
  EXPECT_LT(sure, checked * 3 / 4);
  // A box too large for the float test's range is left to the test.
  const BoxQueryShape huge({-2e11f, 0, 0}, {2e11f, 1, 1});
  const D3DXVECTOR3 inside[3] = {{0, 0.5f, 0.5f}, {1, 0.5f, 0.5f}, {0, 1, 0.5f}};
  EXPECT_FALSE(huge.SurelyOverlaps(inside, true));
}

struct SegmentBoxCase {
  const char* name;
  D3DXVECTOR3 origin, dir;
  float length;
  bool expected;
};

class LinePieceAABBCases : public ::testing::TestWithParam<SegmentBoxCase> {};

TEST_P(LinePieceAABBCases, MatchesExpected) {
  const SegmentBoxCase& c = GetParam();
  const D3DXVECTOR3 lo(0, 0, 0), hi(1, 1, 1);
  EXPECT_EQ(LinePieceAABB(lo, hi, c.origin, c.dir, c.length), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinePieceAABBCases,
    ::testing::Values(
        SegmentBoxCase{"InsideWithZeroLength", {0.5f, 0.5f, 0.5f}, {0, 0, 0}, 0, true},
        SegmentBoxCase{"ReachesFace", {-1, 0.5f, 0.5f}, {1, 0, 0}, 1, true},
        SegmentBoxCase{"ShortOfFace", {-1, 0.5f, 0.5f}, {0.9f, 0, 0}, 0.9f, false},
        SegmentBoxCase{"PointingAway", {-1, 0.5f, 0.5f}, {-1, 0, 0}, 5, false},
        SegmentBoxCase{"PassesBeside", {-1, 2, 0.5f}, {3, 0, 0}, 3, false},
        SegmentBoxCase{"GrazesWithinTolerance", {-1, 1.000005f, 0.5f}, {3, 0, 0}, 3, true},
        SegmentBoxCase{"GrazesBeyondTolerance", {-1, 1.0001f, 0.5f}, {3, 0, 0}, 3, false},
        SegmentBoxCase{"DiagonalEntry", {-1, -1, -1}, {2, 2, 2}, 3.5f, true},
        // Parallel to the entry face (zero component on a candidate axis): no parameter there.
        SegmentBoxCase{"ParallelOutside", {-1, 0.5f, 0.5f}, {0, 1, 0}, 1, false},
        SegmentBoxCase{"NegativeZeroDirection", {-1, 0.5f, 0.5f}, {-0.0f, 0, 0}, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct SegmentHit {
  bool hit;
  float distance;
};

SegmentHit Hit(const PolygonInfoItem& p, D3DXVECTOR3 origin, D3DXVECTOR3 dir, bool cull) {
  D3DXVECTOR3 point;
  float d = -1;
  const bool hit = SegmentTriangleHit(p, origin, dir, D3DXVec3Length(&dir), cull, point, d);
  return {hit, d};
}

TEST(SegmentTriangleHit, LengthAndDirectionLimitTheSegment) {
  // Triangle in z = 0; segments start at z = 2.
  EXPECT_FALSE(Hit(kUnitXY, {0.2f, 0.2f, 2}, {0, 0, -1.5f}, false).hit);  // 0.5 short
  const SegmentHit through = Hit(kUnitXY, {0.2f, 0.2f, 2}, {0, 0, -3}, false);
  ASSERT_TRUE(through.hit);
  EXPECT_FLOAT_EQ(through.distance, 2.0f);
  EXPECT_FALSE(Hit(kUnitXY, {0.2f, 0.2f, 2}, {0, 0, 3}, false).hit);  // behind, pointing away
  EXPECT_FALSE(Hit(kUnitXY, {0.2f, 0.2f, 2}, {0, 0, 0}, false).hit);  // zero length
  EXPECT_FALSE(Hit(kUnitXY, {0.8f, 0.8f, 2}, {0, 0, -3}, false).hit); // outside the triangle
  EXPECT_FALSE(Hit(kUnitXY, {-1, 0.2f, 0}, {3, 0, 0}, false).hit);    // in its plane
}

TEST(SegmentTriangleHit, CullingSkipsOnlySegmentsAlongTheNormal) {
  // normal is +z: a segment going up crosses from the back side.
  EXPECT_TRUE(Hit(kUnitXY, {0.2f, 0.2f, -1}, {0, 0, 2}, false).hit);
  EXPECT_FALSE(Hit(kUnitXY, {0.2f, 0.2f, -1}, {0, 0, 2}, true).hit);
  EXPECT_TRUE(Hit(kUnitXY, {0.2f, 0.2f, 1}, {0, 0, -2}, true).hit);
}

// Coordinates around 1e13 overflow the determinant, and non-finite segments make NaNs: such a
// triangle is skipped, never reported with a NaN distance or point.
TEST(SegmentTriangleHit, ATestThatIsNotFiniteIsNoHit) {
  constexpr float big = 1e13f, nan = std::numeric_limits<float>::quiet_NaN(),
                  inf = std::numeric_limits<float>::infinity();
  const PolygonInfoItem huge = Triangle({-big, -big, 0}, {big, -big, 0}, {-big, big, 0});
  EXPECT_FALSE(Hit(huge, {0, 0, -big}, {0, 0, 2 * big}, false).hit);
  struct Case {
    D3DXVECTOR3 origin, dir;
  } cases[] = {{{nan, 0.2f, 2}, {0, 0, -3}}, {{0.2f, 0.2f, 2}, {0, nan, -3}},
               {{0.2f, 0.2f, inf}, {0, 0, -3}}, {{0.2f, 0.2f, 2}, {0, 0, -inf}}};
  for (const Case& c : cases) {
    EXPECT_FALSE(Hit(kUnitXY, c.origin, c.dir, false).hit);
    EXPECT_FALSE(Hit(kUnitXY, c.origin, c.dir, true).hit);
  }
  D3DXVECTOR3 point;
  float d = -1;
  EXPECT_FALSE(SegmentTriangleHit(kUnitXY, {0.2f, 0.2f, 2}, {0, 0, -3}, nan, false, point, d));
}

// The vector rejections stand for the scalar test's: for every width this processor runs, a
// lane's bit must be exactly whether the scalar test passes its rejections (with an unlimited
// length, its distance checks pass too), and never clear for a triangle it hits when inputs are
// not finite. Integer corners and axis-aligned segments put hits exactly on edges and corners,
// where u, v or u + v meet their bounds; near-parallel segments meet the determinant's bound.
TEST(SegmentCandidates, EveryWidthAgreesWithTheScalarTest) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> coord(-4, 4);
  std::uniform_int_distribution<int> grid(-2, 2);
  const int kTriangles = 1024;
  std::vector<D3DXVECTOR3> corners;
  for (int t = 0; t < kTriangles; ++t)
    for (int k = 0; k < 3; ++k)
      corners.push_back(t % 2 ? D3DXVECTOR3(coord(rng), coord(rng), coord(rng))
                              : D3DXVECTOR3(static_cast<float>(grid(rng)), 0.0f,
                                            static_cast<float>(grid(rng))));
  std::vector<std::uint32_t> numbers(kTriangles);
  for (int i = 0; i < kTriangles; ++i) numbers[i] = static_cast<std::uint32_t>((i * 1237) % kTriangles);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto scalar = [&](std::uint32_t n, const D3DXVECTOR3& o, const D3DXVECTOR3& d) {
    const PolygonInfoItem p = Triangle(corners[3 * n], corners[3 * n + 1], corners[3 * n + 2]);
    D3DXVECTOR3 point;
    float distance;
    return SegmentTriangleHit(p, o, d, FLT_MAX, false, point, distance);
  };
  int passes = 0, checked = 0;
  for (const int width : {4, 8, 16}) {
    if (width > SegmentCandidateWidth()) continue;
    for (int q = 0; q < 320; ++q) {
      D3DXVECTOR3 origin(coord(rng), coord(rng), coord(rng)), dir(coord(rng), coord(rng), coord(rng));
      if (q % 4 == 0) origin = {static_cast<float>(grid(rng)), 3, static_cast<float>(grid(rng))},
                      dir = {0, -6, 0};                      // straight down onto the grid
      if (q % 4 == 1) {
        // Nearly in the grid's plane, crossing it: determinants around the 0.0001 bound.
        dir.y = std::uniform_real_distribution<float>(2e-5f, 4e-4f)(rng);
        origin.y = -0.5f * dir.y;
      }
      const bool finite = q % 16 != 15;
      if (!finite) (q / 16) % 2 ? origin.x = nan : dir.z = nan;
      for (int at = 0; at + width <= kTriangles; at += width) {
        const unsigned bits = SegmentCandidates(width, corners.data(), &numbers[at], origin, dir);
        for (int k = 0; k < width; ++k) {
          const bool lane = (bits >> k) & 1u, pass = scalar(numbers[at + k], origin, dir);
          ++checked;
          passes += pass;
          if (finite)
            ASSERT_EQ(lane, pass) << "width " << width << " query " << q << " lane " << k;
          else
            ASSERT_TRUE(lane || !pass) << "width " << width << " query " << q << " lane " << k;
        }
        ASSERT_EQ(bits >> width, 0u);
      }
    }
  }
  EXPECT_GT(passes, checked / 100);
  EXPECT_LT(passes, checked / 2);
}

// The vector box reject stands for BoxQueryShape::Rejects: an entry's bit is set exactly when
// Rejects is false, and never for a number without a triangle. Integer corners and query boxes
// with integer faces make triangles touch the box exactly, where a comparison meets its bound,
// and signed zeros meet each other.
TEST(BoxCandidates, AgreeWithTheScalarReject) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> coord(-4, 4);
  std::uniform_int_distribution<int> grid(-3, 3);
  const std::uint32_t kTriangles = 1024;
  std::vector<D3DXVECTOR3> corners;
  auto onGrid = [&] {
    D3DXVECTOR3 v(static_cast<float>(grid(rng)), static_cast<float>(grid(rng)),
                  static_cast<float>(grid(rng)));
    for (int a = 0; a < 3; ++a)
      if (v[a] == 0 && rng() % 2) v[a] = -0.0f;
    return v;
  };
  for (std::uint32_t t = 0; t < kTriangles; ++t)
    for (int k = 0; k < 3; ++k)
      corners.push_back(t % 2 ? D3DXVECTOR3(coord(rng), coord(rng), coord(rng)) : onGrid());
  // Every 97th entry names no triangle.
  std::vector<std::uint32_t> numbers(kTriangles);
  for (std::uint32_t i = 0; i < kTriangles; ++i)
    numbers[i] = i % 97 == 5 ? kTriangles + i : (i * 1237) % kTriangles;
  int kept = 0, checked = 0;
  for (int q = 0; q < 400; ++q) {
    const D3DXVECTOR3 qmin = q % 2 ? D3DXVECTOR3(coord(rng), coord(rng), coord(rng)) : onGrid();
    const D3DXVECTOR3 size(static_cast<float>(q % 3), static_cast<float>(q % 4), 1.5f * (q % 2));
    const D3DXVECTOR3 qmax = qmin + size;
    const BoxQueryShape shape(qmin, qmax);
    const int run = 1 + q % 32;
    for (std::uint32_t at = 0; at + run <= kTriangles; at += run) {
      const unsigned bits = BoxCandidates(corners.data(), kTriangles, &numbers[at], run, qmin, qmax);
      for (int k = 0; k < run; ++k) {
        const std::uint32_t n = numbers[at + k];
        const bool keep = n < kTriangles &&
                          !shape.Rejects(corners[3 * n], corners[3 * n + 1], corners[3 * n + 2]);
        ++checked;
        kept += keep;
        ASSERT_EQ(((bits >> k) & 1u) != 0, keep) << "query " << q << " entry " << at + k;
      }
      if (run < 32) {
        ASSERT_EQ(bits >> run, 0u);
      }
    }
  }
  EXPECT_GT(kept, checked / 50);
  EXPECT_LT(kept, checked / 2);
}

// Content boxes are stored on a grid of 16-bit lines, each side rounded outwards, and a box
// query's sides are turned into lines to compare with them. The lines found for a value must
// bound it exactly (the last at or below, the first at or above), for grids of every size the
// index allows, flat axes, plateaus of equal lines, values on lines and beyond the grid, or a
// subtree holding a hit or a box's triangle would be pruned.
TEST(ContentGrid, TheLinesFoundBoundEveryValueExactly) {
  struct Case {
    D3DXVECTOR3 lo, hi;
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 1, 1}},
      {{-1e9f, -3.5f, 7}, {1e9f, 12.25f, 7}},           // the index's range; a flat axis
      {{0.1f, -0.0f, 1e-30f}, {0.3f, 1e-38f, 2e-30f}},  // tiny and subnormal extents
      {{-12345.678f, 1, -1}, {-12345.677f, 65535, 1}},  // a few ulps: most lines are equal
  };
  std::mt19937 rng(31);
  for (const Case& c : cases) {
    const ContentGrid grid(c.lo, c.hi);
    for (int a = 0; a < 3; ++a) {
      auto at = [&](int q) { return grid.At(a, q); };
      EXPECT_EQ(at(0), c.lo[a]);
      EXPECT_GE(at(ContentGrid::kTop), c.hi[a]);
      const float span = c.hi[a] - c.lo[a] + 1.0f;
      std::uniform_real_distribution<float> within(c.lo[a], c.hi[a]);
      std::uniform_real_distribution<float> around(c.lo[a] - span, c.hi[a] + span);
      for (int i = 0; i < 30000; ++i) {
        float v = i == 0 ? c.lo[a] : i == 1 ? c.hi[a] : i % 2 ? within(rng) : around(rng);
        if (i > 1 && i % 5 == 0) v = at(static_cast<int>(rng() % (ContentGrid::kTop + 1)));
        const int last = grid.LastAtOrBelow(a, v), first = grid.FirstAtOrAbove(a, v);
        if (v >= c.lo[a] && v <= c.hi[a]) {
          ASSERT_GE(last, 0) << "axis " << a << " value " << v;
          ASSERT_LE(first, ContentGrid::kTop) << "axis " << a << " value " << v;
        }
        if (last >= 0) {
          ASSERT_LE(at(last), v) << "axis " << a << " value " << v;
        }
        if (last < ContentGrid::kTop) {
          ASSERT_GT(at(last + 1), v) << "axis " << a << " value " << v;
        }
        if (first <= ContentGrid::kTop) {
          ASSERT_GE(at(first), v) << "axis " << a << " value " << v;
        }
        if (first > 0) {
          ASSERT_LT(at(first - 1), v) << "axis " << a << " value " << v;
        }
      }
    }
  }
}

// Edges beyond about 4e9 overflow the squared length of the cross product in single precision;
// the normal must still be the unit normal, or culling would never reject the triangle.
TEST(PolygonInfoItem, LongEdgesKeepAUnitNormalForCulling) {
  for (float size : {5e9f, 1e18f}) {
    const PolygonInfoItem p = Triangle({0, 0, 0}, {size, 0, 0}, {0, size, 0});
    EXPECT_EQ(p.normal, D3DXVECTOR3(0, 0, 1)) << size;
    EXPECT_FALSE(Hit(p, {1, 1, -1}, {0, 0, 2}, true).hit) << size;  // from the back
    EXPECT_TRUE(Hit(p, {1, 1, 1}, {0, 0, -2}, true).hit) << size;
  }
  EXPECT_EQ(Triangle({0, 0, 0}, {1, 1, 1}, {2, 2, 2}).normal, D3DXVECTOR3(0, 0, 0));
}

TEST(SqrDistancePointPoly, RegionsAroundTheTriangle) {
  struct Case {
    D3DXVECTOR3 point;
    float expected;
  } cases[] = {
      {{0, 0, 1}, 1},           // region 0 (above the corner)
      {{0.25f, 0.25f, -2}, 4},  // region 0, inside
      {{2, 0, 0}, 1},           // region 1 side, clamped to corner 1
      {{1, 1, 0}, 0.5f},        // region 1, on the hypotenuse's perpendicular
      {{-1, -1, 0}, 2},         // region 4, corner 0
      {{-1, 0.5f, 0}, 1},       // region 3, edge s = 0
      {{0.5f, -1, 0}, 1},       // region 5, edge t = 0
      {{-1, 2, 0}, 2},          // region 2, corner 2
      {{2, -1, 0}, 2},          // region 6, corner 1
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(SqrDistancePointPoly(c.point, kUnitXY), c.expected)
        << c.point.x << "," << c.point.y << "," << c.point.z;
}

TEST(SqrDistancePointPoly, AgreesWithDenseSamplingOnRandomTriangles) {
  std::srand(7);
  auto rnd = [] { return static_cast<float>(std::rand()) / RAND_MAX * 4.0f - 2.0f; };
  for (int n = 0; n < 200; ++n) {
    const PolygonInfoItem p = Triangle({rnd(), rnd(), rnd()}, {rnd(), rnd(), rnd()},
                                       {rnd(), rnd(), rnd()});
    const D3DXVECTOR3 q(rnd(), rnd(), rnd());
    float best = std::numeric_limits<float>::max();
    const int steps = 200;
    for (int i = 0; i <= steps; ++i)
      for (int j = 0; i + j <= steps; ++j) {
        const D3DXVECTOR3 x =
            p.vertex0 + (float(i) / steps) * p.edge0 + (float(j) / steps) * p.edge1;
        const D3DXVECTOR3 d = x - q;
        best = std::min(best, D3DXVec3LengthSq(&d));
      }
    const float exact = SqrDistancePointPoly(q, p);
    EXPECT_LE(exact, best + 1e-4f);
    EXPECT_NEAR(std::sqrt(exact), std::sqrt(best), 0.05f);
  }
}

TEST(ClassifyPolygon, ToleranceSendsGrazingTrianglesToBothSides) {
  const D3DXVECTOR3 split(0, 1, 0);
  auto on = [&](float y0, float y1, float y2) {
    return ClassifyPolygonCorners(Triangle({0, y0, 0}, {1, y1, 0}, {0, y2, 1}), split, 1);
  };
  EXPECT_EQ(on(0, 0.5f, 0.9f), kPolygonLower);
  EXPECT_EQ(on(1.0002f, 2, 3), kPolygonUpper);
  EXPECT_EQ(on(1.00005f, 2, 3), kPolygonBoth);   // a corner within 0.0001 above
  EXPECT_EQ(on(0, 0.99995f, 0.5f), kPolygonBoth);  // and below
  EXPECT_EQ(on(0, 2, 0.5f), kPolygonBoth);       // straddling
  EXPECT_EQ(on(0, 1, 0.5f), kPolygonBoth);       // a corner on the plane
}

TEST(BSPTree, SetPolygonsStoresNumbersAndReplacesTheArray) {
  PolygonInfoItem a = kUnitXY, b = kUnitXY;
  a.listIndex = 4;
  b.listIndex = 9;
  PolygonInfoItem* items[] = {&a, nullptr, &b};
  BSPTree node;
  EXPECT_FALSE(node.isLeaf);
  ASSERT_TRUE(node.SetPolygons(items, 3));
  EXPECT_TRUE(node.isLeaf);
  ASSERT_EQ(node.polygonCount, 2);
  EXPECT_EQ(node.polygonIndices[0], 4);
  EXPECT_EQ(node.polygonIndices[1], 9);
  ASSERT_TRUE(node.SetPolygons(items + 2, 1));
  ASSERT_EQ(node.polygonCount, 1);
  EXPECT_EQ(node.polygonIndices[0], 9);
}

}  // namespace
