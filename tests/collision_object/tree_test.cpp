// The box tree and its descents, run through the channel on triangle soups: statistics, split
// choice, leaf contents, and seeded random cross-checks of every query against a scan of all
// triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <random>
#include <set>

#include "collision_object/ray_triangle.h"
#include "collision_object/sqr_distance_point_poly.h"
#include "collision_object/tree_build.h"
#include "collision_object/tree_index.h"
#include "collision_object/tree_validate.h"
#include "collision_object/tri_box_overlap.h"
#include "tests/collision_object/soup_scene.h"

namespace {

using Tree = collision_scene::SoupScene<>;

// Small triangles spread along x, so the tree has to split them apart.
void AddRow(Tree& tree, int count) {
  for (int i = 0; i < count; ++i) {
    const float x = static_cast<float>(i) * 2.0f;
    tree.AddTriangle({x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0});
  }
}

TEST(TreeBuild, SevenPolygonsMakeOneLeafRoot) {
  Tree tree;
  AddRow(tree, 7);
  ASSERT_TRUE(tree.Build());
  EXPECT_TRUE(tree.Root()->isLeaf);
  EXPECT_EQ(tree.collision->GetTreeNodeCount(), 1);
  EXPECT_EQ(tree.collision->GetTreeMemorySize(), 11);  // 7 entries + 4
  EXPECT_EQ(tree.collision->GetAvarageLeafPolyCount(), 7);
}

TEST(TreeBuild, EightPolygonsSplitTheRoot) {
  Tree tree;
  AddRow(tree, 8);
  ASSERT_TRUE(tree.Build());
  const BSPTree* root = tree.Root();
  ASSERT_FALSE(root->isLeaf);
  ASSERT_TRUE(root->left && root->right);
  // Box x in [0, 15]: split at 7.5, four triangles each side, both children leaves.
  EXPECT_EQ(root->left->boxMax.x, 7.5f);
  EXPECT_EQ(root->right->boxMin.x, 7.5f);
  EXPECT_EQ(root->left->polygonCount, 4);
  EXPECT_EQ(root->right->polygonCount, 4);
  EXPECT_EQ(tree.collision->GetTreeNodeCount(), 3);
  EXPECT_EQ(tree.collision->GetTreeMemorySize(), 48 + 48 + (4 + 4) + (4 + 4));
  EXPECT_EQ(tree.collision->GetAvarageLeafPolyCount(), 8 / 3);
  EXPECT_EQ(ValidateTree(root, tree.Polygons(), 8), "");
}

TEST(TreeBuild, SplitAxisTiesGoToTheLaterAxis) {
  struct Case {
    D3DXVECTOR3 extent;
    int axis;
  } cases[] = {{{2, 2, 1}, 1}, {{2, 2, 2}, 2}, {{3, 2, 2}, 0}, {{1, 2, 2}, 2}, {{1, 3, 2}, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(SplitAxis({0, 0, 0}, c.extent), c.axis) << c.extent.x << c.extent.y << c.extent.z;
}

TEST(TreeBuild, StraddlingPolygonsReachEveryLeafAtDepthLimitPlusOne) {
  Tree tree;
  tree.collision->SetTreeDepth(3);
  for (int i = 0; i < 100; ++i) {
    const float s = 1.0f + 0.001f * static_cast<float>(i);
    tree.AddTriangle({-s, -s, -s}, {s, s, s}, {s, -s, s});  // crosses every centre plane
  }
  ASSERT_TRUE(tree.Build());
  int leaves = 0;
  std::vector<std::pair<const BSPTree*, int>> stack{{tree.Root(), 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (node->isLeaf) {
      ++leaves;
      EXPECT_EQ(depth, 4);
      EXPECT_EQ(node->polygonCount, 100);
      continue;
    }
    ASSERT_TRUE(node->left && node->right);
    stack.push_back({node->left, depth + 1});
    stack.push_back({node->right, depth + 1});
  }
  EXPECT_EQ(leaves, 16);
  EXPECT_EQ(tree.collision->GetTreeNodeCount(), 31);
  EXPECT_EQ(tree.collision->GetAvarageLeafPolyCount(), 1600 / 31);
  EXPECT_EQ(ValidateTree(tree.Root(), tree.Polygons(), 3), "");
}

TEST(TreeBuild, CorruptLimitsStayBounded) {
  Tree tree;
  // As saved data may hold them: loading bypasses the setters' limits.
  tree.collision->treeDepth = 1000;
  tree.collision->treePolyLeafCount = -7;
  for (int i = 0; i < 4; ++i) tree.AddTriangle({-1, -1, -1}, {1, 1, 1}, {1, -1, 1});
  ASSERT_TRUE(tree.Build());
  EXPECT_EQ(ValidateTree(tree.Root(), tree.Polygons(), kMaxBuildDepth), "");
  EXPECT_EQ(tree.collision->GetTreeNodeCount(), (1 << 18) - 1);
}

TEST(TreeBuild, NothingOffTheOriginBuildsNothing) {
  Tree tree;
  EXPECT_FALSE(tree.Build());
  tree.AddTriangle({0, 0, 0}, {0, 0, 0}, {0, 0, 0});
  EXPECT_FALSE(tree.Build());
  EXPECT_EQ(tree.Root(), nullptr);
}

// Two parallel triangles across x = 0.25 (far) and x = 0.75 (near, seen from x = 1), each in
// its own leaf: closest finds the near one, first-hit the one in the lower leaf.
TEST(RayQuery, ClosestVersusFirstHit) {
  Tree tree;
  tree.collision->SetTreePolyLeafCount(1);
  tree.collision->SetTreeDepth(1);
  tree.AddTriangle({0.25f, -1, -1}, {0.25f, 1, -1}, {0.25f, 0, 1});
  tree.AddTriangle({0.75f, -1, -1}, {0.75f, 1, -1}, {0.75f, 0, 1});
  tree.AddTriangle({0, -1, -1}, {0, -1, -1}, {0, -1, -1});  // pins the box's lower x at 0
  tree.AddTriangle({1, 1, 1}, {1, 1, 1}, {1, 1, 1});        // and its upper x at 1
  ASSERT_TRUE(tree.Build());
  D3DXVECTOR3 point, normal;
  EXPECT_FLOAT_EQ(tree.Ray({2, 0, 0}, {-3, 0, 0}, &point, &normal, true), 1.25f);
  EXPECT_FLOAT_EQ(point.x, 0.75f);
  EXPECT_FLOAT_EQ(tree.Ray({2, 0, 0}, {-3, 0, 0}, &point, &normal, false), 1.75f);
  EXPECT_FLOAT_EQ(point.x, 0.25f);
  EXPECT_EQ(tree.Ray({2, 0, 0}, {-1, 0, 0}, &point, nullptr, true), -1.0f);
}

TEST(BoxQuery, ListsATriangleSpanningManyLeavesOncePerQuery) {
  Tree tree;
  tree.collision->SetTreePolyLeafCount(1);
  // A big triangle plus small ones in each quadrant forces splits through the big one.
  tree.AddTriangle({-10, -10, 0}, {10, -10, 0}, {-10, 10, 0});
  for (float x : {-8.0f, 6.0f})
    for (float y : {-8.0f, 6.0f}) tree.AddTriangle({x, y, 0}, {x + 1, y, 0}, {x, y + 1, 0});
  ASSERT_TRUE(tree.Build());
  ASSERT_EQ(ValidateTree(tree.Root(), tree.Polygons(), 8), "");
  for (int round = 0; round < 2; ++round) {
    std::vector<int> out;
    tree.Box(out, {-9, -9, -1}, {9, 9, 1});
    std::multiset<int> got(out.begin(), out.end());
    EXPECT_EQ(got.count(0), 1u) << "round " << round;
  }
}

TEST(BoxQuery, TouchingAnEdgeCounts) {
  Tree tree;
  tree.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_TRUE(tree.Build());
  std::vector<int> out;
  tree.Box(out, {0.2f, -1, -1}, {0.4f, 0, 1});  // box's top face on the edge y = 0
  EXPECT_EQ(out, std::vector<int>{0});
  out.clear();
  tree.Box(out, {0.2f, -1, -1}, {0.4f, -0.001f, 1});
  EXPECT_TRUE(out.empty());
}

// Seeded random triangle soups, each query checked against a scan of every triangle.
class RandomCrossCheck : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    rng_.seed(GetParam());
    std::uniform_real_distribution<float> centre(-20.0f, 20.0f), corner(-2.5f, 2.5f);
    for (int i = 0; i < 600; ++i) {
      const D3DXVECTOR3 c(centre(rng_), centre(rng_) * 0.3f, centre(rng_));
      tree_.AddTriangle(c + D3DXVECTOR3(corner(rng_), corner(rng_), corner(rng_)),
                        c + D3DXVECTOR3(corner(rng_), corner(rng_), corner(rng_)),
                        c + D3DXVECTOR3(corner(rng_), corner(rng_), corner(rng_)));
    }
    tree_.collision->SetTreePolyLeafCount(4);
    tree_.collision->SetTreeDepth(10);
    ASSERT_TRUE(tree_.Build());
    ASSERT_EQ(ValidateTree(tree_.Root(), tree_.Polygons(), 10), "");
  }
  D3DXVECTOR3 Point(float spread) {
    std::uniform_real_distribution<float> u(-spread, spread);
    return {u(rng_), u(rng_) * 0.3f, u(rng_)};
  }
  std::mt19937 rng_;
  Tree tree_;
};

TEST_P(RandomCrossCheck, NearestHitMatchesScan) {
  int hits = 0;
  for (int q = 0; q < 400; ++q) {
    const D3DXVECTOR3 origin = Point(25), dir = Point(25);
    // The channel measures the segment as it carries it into object space: end minus start.
    const D3DXVECTOR3 end = origin + dir, localDir = end - origin;
    float best = -1;
    for (const PolygonInfoItem* p : tree_.Polygons()) {
      D3DXVECTOR3 point;
      float d;
      if (SegmentTriangleHit(*p, origin, localDir, D3DXVec3Length(&localDir), false, point, d) &&
          (best < 0 || d < best))
        best = d;
    }
    const float got = tree_.Ray(origin, dir, nullptr, nullptr, true);
    EXPECT_EQ(got, best) << "query " << q;
    const float first = tree_.Ray(origin, dir, nullptr, nullptr, false);
    EXPECT_EQ(first < 0, best < 0);
    EXPECT_GE(first, best);
    hits += best >= 0;
  }
  EXPECT_GT(hits, 80);   // the queries must exercise both answers
  EXPECT_LT(hits, 320);
}

TEST_P(RandomCrossCheck, BoxQueryListsExactlyTheOverlappingTriangles) {
  int nonEmpty = 0;
  for (int q = 0; q < 300; ++q) {
    const D3DXVECTOR3 c = Point(22);
    std::uniform_real_distribution<float> size(0.2f, 4.0f);
    const D3DXVECTOR3 half(size(rng_), size(rng_), size(rng_));
    const D3DXVECTOR3 lo = c - half, hi = c + half;
    std::vector<int> out{-5};  // items already in the list stay
    tree_.Box(out, lo, hi);
    ASSERT_EQ(out[0], -5);
    std::vector<int> got(out.begin() + 1, out.end());
    std::sort(got.begin(), got.end());
    ASSERT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end()) << "duplicate";
    const D3DXVECTOR3 h = (hi - lo) * 0.5f, m = lo + h;
    const float centre[3] = {m.x, m.y, m.z}, halfSize[3] = {h.x, h.y, h.z};
    std::vector<int> expected;
    for (const PolygonInfoItem* p : tree_.Polygons()) {
      const float v[3][3] = {{p->vertex0.x, p->vertex0.y, p->vertex0.z},
                             {p->vertex1.x, p->vertex1.y, p->vertex1.z},
                             {p->vertex2.x, p->vertex2.y, p->vertex2.z}};
      if (TriBoxOverlap(centre, halfSize, v)) expected.push_back(p->listIndex);
    }
    EXPECT_EQ(got, expected) << "query " << q;
    nonEmpty += !expected.empty();
  }
  EXPECT_GT(nonEmpty, 60);
  EXPECT_LT(nonEmpty, 270);
}

TEST_P(RandomCrossCheck, SphereMatchesScan) {
  int touching = 0;
  for (int q = 0; q < 400; ++q) {
    const D3DXVECTOR3 c = Point(24);
    const float r = std::uniform_real_distribution<float>(0.1f, 3.0f)(rng_);
    bool expected = false;
    for (const PolygonInfoItem* p : tree_.Polygons())
      expected = expected || SqrDistancePointPoly(c, *p) < r * r;
    EXPECT_EQ(tree_.Sphere(c, r), expected) << "query " << q;
    // An identity matrix takes the matrix path to the same answer.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 centre = c;
    EXPECT_EQ(tree_.collision->GetIfSphereCollisionWithNodeWithMatrix(&centre, r, r * r,
                                                                     tree_.Root(), &identity),
              expected);
    touching += expected;
  }
  EXPECT_GT(touching, 80);
  EXPECT_LT(touching, 320);
}

// The tree answers 0 whenever some corner is strictly on the far side. It may also answer 0
// without such a corner, but only through a leaf whose whole box lies on the far side.
TEST_P(RandomCrossCheck, PlaneMatchesScan) {
  int cuts = 0, sides = 0;
  for (int q = 0; q < 300; ++q) {
    D3DXVECTOR3 n = Point(1);
    n.y *= 3.0f;
    D3DXVec3Normalize(&n, &n);
    D3DXVECTOR3 through = Point(45), across, along;
    D3DXVECTOR3 helper = std::fabs(n.x) < 0.9f ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
    D3DXVec3Cross(&across, &n, &helper);
    D3DXVec3Cross(&along, &n, &across);
    D3DXVECTOR3 p1 = through + across, p2 = through + along;
    const int got = tree_.collision->GetPlaneCollision(&through, &p1, &p2);
    D3DXPLANE plane;  // as the query made it from the points it left in object space
    D3DXPlaneFromPoints(&plane, &through, &p1, &p2);
    const int side = tree_.collision->planeSide;
    auto other = [&](const D3DXVECTOR3& p) {
      return D3DXPlaneDotCoord(&plane, &p) * static_cast<float>(side) < 0.0f;
    };
    bool cornerBeyond = false;
    for (const PolygonInfoItem* p : tree_.Polygons())
      cornerBeyond = cornerBeyond || other(p->vertex0) || other(p->vertex1) || other(p->vertex2);
    if (side == 0 || cornerBeyond) {
      EXPECT_EQ(got, 0) << "query " << q;
    } else if (got == 0) {
      bool leafBeyond = false;
      std::vector<const BSPTree*> stack{tree_.Root()};
      while (!stack.empty()) {
        const BSPTree* node = stack.back();
        stack.pop_back();
        if (node->left) stack.push_back(node->left);
        if (node->right) stack.push_back(node->right);
        if (!node->isLeaf || node->polygonCount == 0) continue;
        bool all = true;
        for (int k = 0; k < 8; ++k)
          all = all && other({k & 1 ? node->boxMax.x : node->boxMin.x,
                              k & 2 ? node->boxMax.y : node->boxMin.y,
                              k & 4 ? node->boxMax.z : node->boxMin.z});
        leafBeyond = leafBeyond || all;
      }
      EXPECT_TRUE(leafBeyond) << "query " << q;
    } else {
      EXPECT_EQ(got, side);
    }
    (got == 0 ? cuts : sides)++;
  }
  EXPECT_GT(cuts, 50);
  EXPECT_GT(sides, 50);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomCrossCheck, ::testing::Values(1u, 2u, 3u));

// The channel answers segment and box queries through its own index; a derived class, which
// might override an operation the descents call, gets the descents through the virtual table.
// Both must give the same bits: distance, point, normal, the box list in order, and the marks,
// also after a caller edited records it was handed.
struct VirtualPath : Kv_DX8_CollisionObject {};

struct SameAnswersCase {
  const char* name;
  int depth, leafCount;
  bool scaledWorld;
  std::vector<D3DXVECTOR3> (*corners)();
};
void PrintTo(const SameAnswersCase& c, std::ostream* os) { *os << c.name; }

// A rumpled grid: neighbours share edges and corners, so vertical segments through the grid
// points hit several triangles at the same distance, listed in different leaves.
std::vector<D3DXVECTOR3> Grid() {
  std::vector<D3DXVECTOR3> out;
  auto h = [](int x, int z) { return 0.5f * std::sin(0.7f * x) + 0.3f * std::cos(0.45f * z); };
  for (int z = 0; z < 40; ++z)
    for (int x = 0; x < 40; ++x) {
      const D3DXVECTOR3 a(x, h(x, z), z), b(x + 1, h(x + 1, z), z), c(x, h(x, z + 1), z + 1),
          d(x + 1, h(x + 1, z + 1), z + 1);
      out.insert(out.end(), {a, c, b, b, c, d});
    }
  return out;
}

// Rooms stacked on two storeys: a ceiling and the floor above are coplanar, boxes straddle
// the splits, and crates repeat.
std::vector<D3DXVECTOR3> Rooms() {
  std::vector<D3DXVECTOR3> out;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0.5f, 8.0f);
  auto quad = [&out](D3DXVECTOR3 o, D3DXVECTOR3 e1, D3DXVECTOR3 e2, int steps) {
    for (int j = 0; j < steps; ++j)
      for (int i = 0; i < steps; ++i) {
        const float s = 1.0f / static_cast<float>(steps);
        const D3DXVECTOR3 a = o + e1 * (i * s) + e2 * (j * s), b = a + e1 * s, c = a + e2 * s,
                          d = b + e2 * s;
        out.insert(out.end(), {a, c, b, b, c, d});
      }
  };
  for (int r = 0; r < 8; ++r) {
    const D3DXVECTOR3 o(static_cast<float>(r / 2 % 2) * 10, static_cast<float>(r % 2) * 4,
                        static_cast<float>(r / 4) * 10);
    quad(o, {0, 0, 10}, {10, 0, 0}, 6);
    quad(o + D3DXVECTOR3(0, 4, 0), {10, 0, 0}, {0, 0, 10}, 6);
    quad(o, {10, 0, 0}, {0, 4, 0}, 4);
    quad(o + D3DXVECTOR3(0, 0, 10), {0, 4, 0}, {10, 0, 0}, 4);
    quad(o, {0, 4, 0}, {0, 0, 10}, 4);
    quad(o + D3DXVECTOR3(10, 0, 0), {0, 0, 10}, {0, 4, 0}, 4);
    for (int k = 0; k < 4; ++k) {
      const D3DXVECTOR3 at = o + D3DXVECTOR3(u(rng), 0, u(rng));
      quad(at, {1, 0, 0}, {0, 1, 0}, 1);
      quad(at, {0, 1, 0}, {0, 0, 1}, 1);
      quad(at + D3DXVECTOR3(0, 1, 0), {1, 0, 0}, {0, 0, 1}, 1);
    }
  }
  return out;
}

// Large triangles among small ones, so many straddle splits and reach far beyond their leaves.
std::vector<D3DXVECTOR3> Soup() {
  std::vector<D3DXVECTOR3> out;
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> centre(-20, 20), small(-1.5f, 1.5f), large(-12, 12);
  for (int i = 0; i < 900; ++i) {
    const D3DXVECTOR3 c(centre(rng), centre(rng) * 0.3f, centre(rng));
    auto& spread = i % 9 == 0 ? large : small;
    for (int k = 0; k < 3; ++k) out.push_back(c + D3DXVECTOR3(spread(rng), spread(rng), spread(rng)));
    if (i % 50 == 0) out.insert(out.end(), out.end() - 3, out.end());  // a duplicate
  }
  return out;
}

class SameAnswers : public ::testing::TestWithParam<SameAnswersCase> {
 protected:
  void SetUp() override {
    const SameAnswersCase& c = GetParam();
    const std::vector<D3DXVECTOR3> corners = c.corners();
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    if (c.scaledWorld) {
      D3DXMATRIX scale, move;
      D3DXMatrixScaling(&scale, 1.5f, 0.75f, 1.25f);
      D3DXMatrixTranslation(&move, 3, -2, 7);
      D3DXMatrixMultiply(&world, &scale, &move);
    }
    Prepare(fast_, corners, world);
    Prepare(slow_, corners, world);
    // The proof means nothing unless the channel's own class answers through its index.
    ASSERT_TRUE(static_cast<const TreeIndex*>(fast_.Root())->Ready());
    lo_ = hi_ = corners.front();
    for (const D3DXVECTOR3& v : corners)
      for (int a = 0; a < 3; ++a) {
        lo_[a] = std::min(lo_[a], v[a]);
        hi_[a] = std::max(hi_[a], v[a]);
      }
    D3DXVec3TransformCoord(&lo_, &lo_, &world);
    D3DXVec3TransformCoord(&hi_, &hi_, &world);
    for (int a = 0; a < 3; ++a)
      if (lo_[a] > hi_[a]) std::swap(lo_[a], hi_[a]);
  }
  template <class Scene>
  void Prepare(Scene& s, const std::vector<D3DXVECTOR3>& corners, const D3DXMATRIX& world) {
    for (std::size_t i = 0; i + 2 < corners.size(); i += 3)
      s.AddTriangle(corners[i], corners[i + 1], corners[i + 2]);
    s.collision->SetTreeDepth(GetParam().depth);
    s.collision->SetTreePolyLeafCount(GetParam().leafCount);
    s.object->SetWorldMatrix(world);
    ASSERT_TRUE(s.Build());
  }
  // A caller edits every tenth record through GetPolygonInfoItem, in both scenes alike: the
  // triangle rises by 0.6 and turns a little, as the record's corners, edges and normal say.
  void EditRecords() {
    for (Kv_DX8_CollisionObject* c : {static_cast<Kv_DX8_CollisionObject*>(fast_.collision.get()),
                                      static_cast<Kv_DX8_CollisionObject*>(slow_.collision.get())})
      for (unsigned long i = 0; i < static_cast<unsigned long>(c->polygons.GetItemCount()); i += 10) {
        PolygonInfoItem* p = c->GetPolygonInfoItem(i);
        ASSERT_NE(p, nullptr);
        const D3DXVECTOR3 up(0, 0.6f, 0);
        SetPolygonCorners(*p, p->vertex0 + up, p->vertex1 + up, p->vertex2 + up * 1.5f);
      }
  }
  D3DXVECTOR3 Inside(float grow) {
    std::uniform_real_distribution<float> t(-grow, 1 + grow);
    return {lo_.x + t(rng_) * (hi_.x - lo_.x), lo_.y + t(rng_) * (hi_.y - lo_.y),
            lo_.z + t(rng_) * (hi_.z - lo_.z)};
  }

  collision_scene::SoupScene<> fast_;
  collision_scene::SoupScene<VirtualPath> slow_;
  std::mt19937 rng_{17};
  D3DXVECTOR3 lo_, hi_;
};

bool SameBits(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_P(SameAnswers, Segments) {
  int hits = 0, queries = 0;
  for (int q = 0; q < 1200; ++q) {
    if (q == 600) EditRecords();
    D3DXVECTOR3 origin = Inside(0.1f), dir;
    if (q % 4 == 0) {
      // Straight down through a point of the grid, onto shared edges and corners.
      origin = {std::round(origin.x), hi_.y + 1, std::round(origin.z)};
      dir = {0, -(hi_.y - lo_.y) - 2, 0};
    } else {
      dir = Inside(0.1f) - origin;
    }
    for (bool closest : {true, false})
      for (int outputs = 0; outputs < 3; ++outputs) {
        const D3DXVECTOR3 seed(-7, -7, -7);
        D3DXVECTOR3 p1 = seed, n1 = seed, p2 = seed, n2 = seed;
        D3DXVECTOR3* point1 = outputs != 1 ? &p1 : nullptr;
        D3DXVECTOR3* normal1 = outputs != 2 ? &n1 : nullptr;
        const float d1 = fast_.Ray(origin, dir, point1, normal1, closest);
        const float d2 = slow_.Ray(origin, dir, point1 ? &p2 : nullptr, normal1 ? &n2 : nullptr,
                                   closest);
        ++queries;
        hits += d1 >= 0;
        ASSERT_TRUE(SameBits(d1, d2) && SameBits(p1, p2) && SameBits(n1, n2))
            << "query " << q << " closest " << closest << ": " << d1 << " vs " << d2;
      }
  }
  EXPECT_GT(hits, queries / 5);
  EXPECT_LT(hits, queries * 19 / 20);
}

TEST_P(SameAnswers, Spheres) {
  int hits = 0;
  const float span = std::max({hi_.x - lo_.x, hi_.y - lo_.y, hi_.z - lo_.z});
  for (int q = 0; q < 3000; ++q) {
    // Mostly small spheres, whose answer turns on a few triangles near the centre; now and
    // then one centred on a triangle's corner, which it touches at distance 0 (strictly
    // closer than the radius counts, so with radius 0 it is no hit).
    std::uniform_real_distribution<float> radius(0.0f, q % 20 == 0 ? 0.3f * span : 0.03f * span);
    D3DXVECTOR3 centre = Inside(0.05f);
    if (q % 10 == 0) {
      const auto polygons = fast_.Polygons();
      D3DXVECTOR3 corner = polygons[static_cast<std::size_t>(q) % polygons.size()]->vertex1;
      D3DXMATRIX world = fast_.collision->GetObjectWorld();
      D3DXVec3TransformCoord(&centre, &corner, &world);
    }
    const float r = q % 20 == 10 ? 0.0f : radius(rng_);  // nothing is closer than 0
    const bool a = fast_.Sphere(centre, r), b = slow_.Sphere(centre, r);
    ASSERT_EQ(a, b) << "query " << q;
    hits += a;
  }
  EXPECT_GT(hits, 300);
  EXPECT_LT(hits, 2700);
}

TEST_P(SameAnswers, BoxesAndMarks) {
  D3DXMATRIX world = fast_.collision->GetObjectWorld(), inverse;
  D3DXMatrixInverse(&inverse, nullptr, &world);
  int listed = 0;
  for (int q = 0; q < 600; ++q) {
    if (q == 300) EditRecords();
    std::uniform_real_distribution<float> size(0.05f, q % 10 == 0 ? 12.0f : 2.0f);
    D3DXVECTOR3 c = Inside(0.05f), half(size(rng_), size(rng_), size(rng_));
    D3DXVec3TransformCoord(&c, &c, &inverse);  // the box query takes object space
    std::vector<int> a{-1}, b{-1};
    fast_.Box(a, c - half, c + half);
    slow_.Box(b, c - half, c + half);
    ASSERT_EQ(a, b) << "query " << q;
    listed += static_cast<int>(a.size()) - 1;
  }
  EXPECT_GT(listed, 600);
  const Hx_List& m1 = fast_.collision->polygonMarks;
  const Hx_List& m2 = slow_.collision->polygonMarks;
  ASSERT_EQ(m1.GetItemCount(), m2.GetItemCount());
  for (int i = 0; i < m1.GetItemCount(); ++i) ASSERT_EQ(m1.GetItem(i), m2.GetItem(i)) << i;
}

// A box that touches a triangle's outermost corner from outside lists it (touching counts),
// so a subtree whose bound fell short of its triangles by any rounding would lose it here.
TEST_P(SameAnswers, BoxesTouchingATriangleFromOutside) {
  const std::vector<D3DXVECTOR3> corners = GetParam().corners();
  int listed = 0;
  for (std::size_t i = 0; i + 2 < corners.size(); i += 3 * (1 + corners.size() / 1200)) {
    const D3DXVECTOR3* t = &corners[i];
    for (int axis = 0; axis < 3; ++axis)
      for (const bool top : {false, true}) {
        int k = 0;  // the corner reaching furthest to that side
        for (int j = 1; j < 3; ++j)
          if (top ? t[j][axis] > t[k][axis] : t[j][axis] < t[k][axis]) k = j;
        const D3DXVECTOR3 reach(0.25f, 0.25f, 0.25f);
        D3DXVECTOR3 lo = t[k] - reach, hi = t[k] + reach;
        (top ? lo : hi)[axis] = t[k][axis];
        std::vector<int> a{-1}, b{-1};
        fast_.Box(a, lo, hi);
        slow_.Box(b, lo, hi);
        ASSERT_EQ(a, b) << "triangle " << i / 3 << " axis " << axis << (top ? " above" : " below");
        listed += static_cast<int>(a.size()) - 1;
      }
  }
  EXPECT_GT(listed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, SameAnswers,
    ::testing::Values(SameAnswersCase{"grid", 8, 8, false, Grid},
                      SameAnswersCase{"rooms", 16, 8, false, Rooms},
                      SameAnswersCase{"soup", 10, 4, false, Soup},
                      SameAnswersCase{"soupMoved", 16, 2, true, Soup}),
    [](const auto& info) { return std::string(info.param.name); });


// A node owns its subtree, so a caller may delete any node, not only the root; the index and
// the descent then answer alike over what is left, and the root still frees the rest.
TEST(TreeNodes, DeletingASubtreeLeavesAWorkingTree) {
  collision_scene::SoupScene<> fast;
  collision_scene::SoupScene<VirtualPath> slow;
  const std::vector<D3DXVECTOR3> corners = Grid();
  for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
    fast.AddTriangle(corners[i], corners[i + 1], corners[i + 2]);
    slow.AddTriangle(corners[i], corners[i + 1], corners[i + 2]);
  }
  ASSERT_TRUE(fast.Build());
  ASSERT_TRUE(slow.Build());
  for (BSPTree* root : {fast.Root(), slow.Root()}) {
    ASSERT_TRUE(root->left && root->left->left && root->left->right && root->right &&
                root->right->right);
    delete root->left->left;  // leaves an inner node without children
    delete root->left->right;
    root->left->left = root->left->right = nullptr;
    delete root->right->right;
    root->right->right = nullptr;
  }
  std::vector<int> a, b;
  fast.Box(a, {0, -2, 0}, {40, 2, 40});
  slow.Box(b, {0, -2, 0}, {40, 2, 40});
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.empty());
  for (float x : {5.5f, 20.5f, 35.5f})
    for (float z : {10.25f, 30.25f}) {
      D3DXVECTOR3 p1, p2;
      const float d1 = fast.Ray({x, 5, z}, {0, -10, 0}, &p1, nullptr, true);
      EXPECT_EQ(d1, slow.Ray({x, 5, z}, {0, -10, 0}, &p2, nullptr, true)) << x << ", " << z;
    }
}

// Boxes whose float half sizes overflow, or whose overlap test would overflow on huge
// coordinates, answer as the box means, through the channel's index and through the descent.
struct HugeBoxCase {
  const char* name;
  D3DXVECTOR3 lo, hi;
  std::vector<D3DXVECTOR3> corners;
  std::vector<int> expected;
};
void PrintTo(const HugeBoxCase& c, std::ostream* os) { *os << c.name; }

class HugeBoxes : public ::testing::TestWithParam<HugeBoxCase> {};

TEST_P(HugeBoxes, ListAsTheBoxMeans) {
  const HugeBoxCase& c = GetParam();
  collision_scene::SoupScene<> fast;
  collision_scene::SoupScene<VirtualPath> slow;
  for (std::size_t i = 0; i + 2 < c.corners.size(); i += 3) {
    fast.AddTriangle(c.corners[i], c.corners[i + 1], c.corners[i + 2]);
    slow.AddTriangle(c.corners[i], c.corners[i + 1], c.corners[i + 2]);
  }
  ASSERT_TRUE(fast.Build());
  ASSERT_TRUE(slow.Build());
  std::vector<int> a, b;
  fast.Box(a, c.lo, c.hi);
  slow.Box(b, c.lo, c.hi);
  EXPECT_EQ(a, c.expected);
  EXPECT_EQ(b, c.expected);
}

const float kMax = std::numeric_limits<float>::max();
INSTANTIATE_TEST_SUITE_P(
    BoxQuery, HugeBoxes,
    ::testing::Values(
        HugeBoxCase{"wholeRange", {-kMax, -kMax, -kMax}, {kMax, kMax, kMax},
                    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 7}},
                    {0, 1}},
        HugeBoxCase{"wholeRangeOnX", {-kMax, -1, -1}, {kMax, 1, 1},
                    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 7}},
                    {0}},
        HugeBoxCase{"nearlyWholeRange", {-1e38f, -1e38f, -1e38f}, {1e38f, 1e38f, 1e38f},
                    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 7}},
                    {0, 1}},
        // Finite half sizes, but the corner at -3e38 overflows once moved to the box's centre.
        HugeBoxCase{"hugeTriangle", {1e38f, -1, -1}, {3e38f, 1, 1},
                    {{-3e38f, 0, -1}, {2e38f, 0, -1}, {2e38f, 0, 1},
                     {-3e38f, 5, -1}, {2e38f, 5, -1}, {2e38f, 5, 1}},
                    {0}}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
