// The collision mesh records: plane caches and queries, polygon plane, mapping and centroid.

#include <gtest/gtest.h>

#include <cmath>

#include "fast_collision_response/collision_contact.h"
#include "fast_collision_response/collision_plane.h"
#include "fast_collision_response/collision_polygon.h"
#include "tests/fast_collision_response/fcr_scenes.h"
#include "tests/fast_collision_response/vector_expectations.h"

using fcr_scenes::MakePlanePolygon;
using fcr_scenes::MakePolygon;

namespace {

// The plane caches its unit normal, length and plane constant lazily. Here the point is (0,0,1)
// and the normal (0,0,2), so the unit normal is (0,0,1) and the constant is -dot(unit, point) =
// -1. GetPlaneD does not fill the length, and SetNormal to (3,0,0) clears all three caches, giving
// a unit normal of (1,0,0) and a constant of 0.
TEST(CollisionPlane, CachesFillAtFirstUseAndSetNormalClearsThemAll) {
  CollisionPlane plane({0, 0, 1}, {0, 0, 2});
  EXPECT_FALSE(plane.GetIfUnitNormalValid());
  EXPECT_FALSE(plane.GetIfLengthValid());
  EXPECT_FALSE(plane.GetIfPlaneDValid());

  EXPECT_EQ(-1.0f, plane.GetPlaneD());  // fills the unit normal on the way
  EXPECT_TRUE(plane.GetIfUnitNormalValid());
  EXPECT_TRUE(plane.GetIfPlaneDValid());
  EXPECT_FALSE(plane.GetIfLengthValid());
  EXPECT_EQ(2.0f, plane.GetLength());

  plane.SetNormal({3, 0, 0});
  EXPECT_FALSE(plane.GetIfUnitNormalValid());
  EXPECT_FALSE(plane.GetIfLengthValid());
  EXPECT_FALSE(plane.GetIfPlaneDValid());
  ExpectVector({1, 0, 0}, plane.GetUnitNormal());
  EXPECT_EQ(3.0f, plane.GetLength());
  EXPECT_EQ(0.0f, plane.GetPlaneD());
}

// SetPoint keeps the normal-derived caches, since they do not depend on the point. The new point
// (0,0,4) gives a constant of -4.
TEST(CollisionPlane, SetPointClearsOnlyThePlaneConstant) {
  CollisionPlane plane({0, 0, 1}, {0, 0, 2});
  plane.GetLength();
  EXPECT_EQ(-1.0f, plane.GetPlaneD());
  plane.SetPoint({0, 0, 4});
  EXPECT_TRUE(plane.GetIfUnitNormalValid());
  EXPECT_TRUE(plane.GetIfLengthValid());
  EXPECT_FALSE(plane.GetIfPlaneDValid());
  EXPECT_EQ(-4.0f, plane.GetPlaneD());
}

// Filled from the point (1,2,3) and normal (0,4,0): the unit normal is (0,1,0) and the constant is
// -2. A copy carries the cached values and their flags as they are.
TEST(CollisionPlane, CopiesKeepCachesAndFlagsAsTheyAre) {
  CollisionPlane filled({1, 2, 3}, {0, 4, 0});
  filled.GetPlaneD();
  filled.GetLength();
  const CollisionPlane copy(filled);
  EXPECT_TRUE(copy.GetIfUnitNormalValid());
  EXPECT_TRUE(copy.GetIfLengthValid());
  EXPECT_TRUE(copy.GetIfPlaneDValid());
  EXPECT_EQ(-2.0f, copy.GetPlaneD());

  CollisionPlane assigned;
  assigned.GetUnitNormal();  // NaN from the zero normal, and cached
  EXPECT_TRUE(assigned.GetIfUnitNormalValid());
  assigned = CollisionPlane({0, 0, 0}, {1, 0, 0});  // a fresh plane: nothing cached
  EXPECT_FALSE(assigned.GetIfUnitNormalValid());
  ExpectVector({1, 0, 0}, assigned.GetUnitNormal());
}

// SignedDistance is dot(unit normal, p) + constant. Flipping the normal to (0,0,-2) makes the
// constant +1, so the point (0,0,5) measures -5 + 1 = -4.
TEST(CollisionPlane, SignedDistanceFollowsTheNormalsSide) {
  EXPECT_FLOAT_EQ(4.0f, CollisionPlane({0, 0, 1}, {0, 0, 2}).SignedDistance({0, 0, 5}));
  EXPECT_FLOAT_EQ(-4.0f, CollisionPlane({0, 0, 1}, {0, 0, -2}).SignedDistance({0, 0, 5}));
  EXPECT_FLOAT_EQ(-3.0f, CollisionPlane({0, 0, 1}, {0, 0, 2}).SignedDistance({7, -2, -2}));
  // A degenerate plane measures 0 instead of NaN.
  EXPECT_EQ(0.0f, CollisionPlane({0, 0, 1}, {0, 0, 0}).SignedDistance({0, 0, 5}));
}

// The ray is passed as a CollisionPlane whose point is its origin and whose normal is its
// direction. t is measured along the unit direction: (3,0,-4) normalises to (0.6,0,-0.8), so the
// height gap of 4 takes 4 / 0.8 = 5.
TEST(CollisionPlane, IntersectRay) {
  const CollisionPlane plane({0, 0, 1}, {0, 0, 2});
  float t = 99;
  EXPECT_TRUE(plane.IntersectRay(CollisionPlane({0, 0, 5}, {0, 0, -10}), t));
  EXPECT_FLOAT_EQ(4.0f, t);  // along the unit direction, whatever the ray's length
  EXPECT_TRUE(plane.IntersectRay(CollisionPlane({0, 0, 5}, {0, 0, 3}), t));
  EXPECT_FLOAT_EQ(-4.0f, t);  // behind the origin
  EXPECT_TRUE(plane.IntersectRay(CollisionPlane({0, 0, 5}, {3, 0, -4}), t));
  EXPECT_FLOAT_EQ(5.0f, t);

  // A parallel ray, a zero direction or a degenerate plane each report no hit and reset t to 0,
  // not leave it untouched.
  t = 99;
  EXPECT_FALSE(plane.IntersectRay(CollisionPlane({0, 0, 5}, {1, 1, 0}), t));
  EXPECT_EQ(0.0f, t);
  t = 99;
  EXPECT_FALSE(plane.IntersectRay(CollisionPlane({0, 0, 5}, {0, 0, 0}), t));
  EXPECT_EQ(0.0f, t);
  t = 99;
  EXPECT_FALSE(CollisionPlane({0, 0, 1}, {0, 0, 0}).IntersectRay(CollisionPlane({0, 0, 5}, {0, 0, -1}), t));
  EXPECT_EQ(0.0f, t);
}

// ProjectPoint drops the point along the normal onto the plane, from either side. PointAt(t) adds
// t times the unit direction: (0,3,4)/5 * 5 added to (1,1,1) gives (1,4,5).
TEST(CollisionPlane, ProjectPointAndPointAt) {
  const CollisionPlane plane({0, 0, 1}, {0, 0, 2});
  ExpectVector({3, -2, 1}, plane.ProjectPoint({3, -2, 5}));
  ExpectVector({3, -2, 1}, plane.ProjectPoint({3, -2, -7}));
  const CollisionPlane ray({1, 1, 1}, {0, 3, 4});
  ExpectVector({1, 4, 5}, ray.PointAt(5), 1e-6f);
  ExpectVector({1, 1, 1}, ray.PointAt(0));
}

// RebuildPlane takes the normal as the cross product of the first two edges and the point as the
// first corner. The edges (1,0,0) and (1,1,0) give (0,0,1), an unnormalised normal, and the stale
// unit-normal cache is cleared.
TEST(CollisionPolygonItem, RebuildPlaneFollowsTheWinding) {
  CollisionPolygonItem polygon = MakePolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  polygon.plane.GetUnitNormal();
  polygon.RebuildPlane();
  EXPECT_FALSE(polygon.plane.GetIfUnitNormalValid());
  ExpectVector({0, 0, 1}, polygon.plane.GetNormal());
  ExpectVector({0, 0, 0}, polygon.plane.GetPoint());

  CollisionPolygonItem reversed = MakePolygon({{1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {5, 5, 5}});
  reversed.RebuildPlane();  // only the first three corners count
  ExpectVector({0, 0, -1}, reversed.plane.GetNormal());
  ExpectVector({1, 1, 0}, reversed.plane.GetPoint());

  // Too few corners for a plane: a zero normal, which the collision tests skip.
  CollisionPolygonItem segment = MakePolygon({{1, 2, 3}, {4, 5, 6}});
  segment.RebuildPlane();
  ExpectVector({0, 0, 0}, segment.plane.GetNormal());
  ExpectVector({1, 2, 3}, segment.plane.GetPoint());
  CollisionPolygonItem empty;
  empty.RebuildPlane();
  ExpectVector({0, 0, 0}, empty.plane.GetNormal());
}

// One dominant-axis case: a normal, plus the axes expected to feed u and v.
struct PlanarUVCase {
  D3DXVECTOR3 normal;
  char uAxis, vAxis;
};

class PlanarUV : public testing::TestWithParam<PlanarUVCase> {};

// u is scale 2 times one coordinate and v is -3 times another, picked by the normal's largest
// absolute component. An x-dominant normal maps to (z, y), a y-dominant one to (x, z), and a
// z-dominant one to (x, y).
TEST_P(PlanarUV, ProjectsAlongTheDominantAxis) {
  CollisionPolygonItem polygon = MakePolygon({{1, 2, 3}, {-4, 5, -6}, {7, -8, 9}});
  polygon.plane = CollisionPlane({0, 0, 0}, GetParam().normal);
  polygon.CalculatePlanarUV(2, 3);
  for (const CollisionVertex& vertex : polygon.vertices) {
    const D3DXVECTOR3& p = vertex.position;
    const auto axis = [&](char a) { return a == 'x' ? p.x : a == 'y' ? p.y : p.z; };
    EXPECT_EQ(2 * axis(GetParam().uAxis), vertex.u);
    EXPECT_EQ(-3 * axis(GetParam().vAxis), vertex.v);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CollisionPolygonItem, PlanarUV,
    testing::Values(PlanarUVCase{{0.6f, 0.8f, 0}, 'x', 'z'}, PlanarUVCase{{0.8f, 0.6f, 0}, 'z', 'y'},
                    PlanarUVCase{{0, 0, 1}, 'x', 'y'}, PlanarUVCase{{0.6f, 0, 0.8f}, 'x', 'y'},
                    PlanarUVCase{{-5, 1, 2}, 'z', 'y'},   // the sign does not matter
                    PlanarUVCase{{1, 1, 0}, 'z', 'y'},    // ties go to x ...
                    PlanarUVCase{{0, 1, -1}, 'x', 'z'},   // ... and to y before z
                    PlanarUVCase{{1, 1, 1}, 'z', 'y'}));

// The centroid is the vertex average, and zero for no vertices. For example, (0+3+0)/3 = 1, 6/3 =
// 2 and 9/3 = 3.
TEST(CollisionPolygonItem, Centroid) {
  ExpectVector({0, 0, 0}, CollisionPolygonItem().GetCentroid());
  ExpectVector({1, 2, 3}, MakePolygon({{0, 0, 0}, {3, 0, 9}, {0, 6, 0}}).GetCentroid());
}

// The square lies in the y = 0 plane with its corners visited in order. The result is the closest
// edge point, the edge's ends and whether the point fell inside an edge.
TEST(CollisionPolygonItem, ClosestPointOnPolygonEdges) {
  const CollisionPolygonItem square =
      MakePolygon({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}});
  D3DXVECTOR3 a, b;
  bool onEdge;

  // Inside an edge: the edge's ends, in visiting order (the first visited edge runs from the
  // last vertex to vertex 0).
  ExpectVector({0, 0, 4}, square.ClosestPointOnPolygonEdges({-3, 0, 4}, a, b, onEdge));
  EXPECT_TRUE(onEdge);
  ExpectVector({0, 0, 0}, a);
  ExpectVector({0, 0, 10}, b);
  // (5,2,-1) is nearest the edge from the last corner (10,0,0) to corner 0, so that edge's ends
  // come back in that order.
  ExpectVector({5, 0, 0}, square.ClosestPointOnPolygonEdges({5, 2, -1}, a, b, onEdge));
  EXPECT_TRUE(onEdge);
  ExpectVector({10, 0, 0}, a);
  ExpectVector({0, 0, 0}, b);

  // A corner reached past an edge's end: the corner's two neighbours.
  ExpectVector({10, 0, 10}, square.ClosestPointOnPolygonEdges({12, 0, 13}, a, b, onEdge));
  EXPECT_FALSE(onEdge);
  ExpectVector({0, 0, 10}, a);
  ExpectVector({10, 0, 0}, b);

  // With no edges, the query point itself comes back and onEdge is false.
  CollisionPolygonItem empty;
  ExpectVector({1, 2, 3}, empty.ClosestPointOnPolygonEdges({1, 2, 3}, a, b, onEdge));
  EXPECT_FALSE(onEdge);

  // Equidistant from two edges (the centre): the earlier visited edge wins.
  ExpectVector({5, 0, 0}, square.ClosestPointOnPolygonEdges({5, 0, 5}, a, b, onEdge));
  EXPECT_TRUE(onEdge);
  ExpectVector({10, 0, 0}, a);
}

// Copying a polygon list is deep, so editing the copy leaves the original unchanged.
TEST(CollisionLists, ClearKeepsStorageAndCopiesAreDeep) {
  CollisionPolygonList list;
  list.Append(MakePlanePolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
  list.Append(MakePlanePolygon({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
  CollisionPolygonList copy = list;
  copy[0].vertices[0].position = {9, 9, 9};
  ExpectVector({0, 0, 0}, list[0].vertices[0].position);
  EXPECT_EQ(2u, copy.GetCount());

  // Clear empties the list but keeps its storage, so the next Append lands at the same address.
  const CollisionPolygonItem* storage = &list[0];
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
  list.Append(copy[1]);
  EXPECT_EQ(storage, &list[0]);

  // Contacts copy their planes with the caches and flags already filled.
  CollisionContactList contacts;
  CollisionContactItem contact;
  contact.plane = CollisionPlane({0, 0, 0}, {0, 2, 0});
  contact.plane.GetPlaneD();
  contacts.Append(contact);
  const CollisionContactList contactCopy = contacts;
  EXPECT_TRUE(contactCopy[0].plane.GetIfPlaneDValid());
  contacts.Clear();
  EXPECT_EQ(0u, contacts.GetCount());
}

}  // namespace
