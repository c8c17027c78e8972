// The collision object channel through the host runtime, linked to a real 3D object plug-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "collision_object/kv_dx8_collision_object.h"
#include "collision_object/ray_triangle.h"
#include "collision_object/sqr_distance_point_poly.h"
#include "collision_object/tree_validate.h"
#include "host/file_loader.h"
#include "host/file_saver.h"
#include "platform/d3d8/software_device.h"
#include "tests/collision_object/scene.h"

namespace {

using collision_scene::AddTriangles;
using collision_scene::Cube;
using Scene = collision_scene::Scene<Kv_DX8_CollisionObject>;

// Compares whole messages, so the text must match a received message exactly; a longer message
// that merely contains it does not count.
bool Contains(const std::vector<std::string>& messages, const std::string& text) {
  return std::find(messages.begin(), messages.end(), text) != messages.end();
}

// Each triangle i has corners (2i,0,0), (2i+1,0,0) and (2i,1,0), all in z = 0 and one unit apart
// along x; for count 4 the row spans x = 0 to 7.
std::vector<D3DXVECTOR3> RowOfTriangles(int count) {
  std::vector<D3DXVECTOR3> corners;
  for (int i = 0; i < count; ++i) {
    const float x = 2.0f * static_cast<float>(i);
    corners.insert(corners.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
  }
  return corners;
}

// The channel appends plain integers stored in the pointer slots, and they are cast back through
// intptr_t. The randomised test below compares them with each record's listIndex. The result keeps
// the order in which the query listed them.
std::vector<int> BoxQuery(Kv_DX8_CollisionObject* c, D3DXVECTOR3 lo, D3DXVECTOR3 hi) {
  Hx_List list;
  c->AddBoxCollisionPolygonsToList(&list, &lo, &hi);
  std::vector<int> numbers;
  for (int i = 0; i < list.GetItemCount(); ++i)
    numbers.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(list.GetItem(i))));
  return numbers;
}

// Borrows the channel's own records in list order; the pointers are only good while the channel
// keeps its list, which Release empties.
std::vector<PolygonInfoItem*> Polygons(Kv_DX8_CollisionObject* c) {
  std::vector<PolygonInfoItem*> items;
  for (int i = 0; i < c->polygons.GetItemCount(); ++i)
    items.push_back(static_cast<PolygonInfoItem*>(c->polygons.GetItem(i)));
  return items;
}

// GetChildCreationCount reports 0 even though slot 0 is filled in; both are checked as they stand.
TEST(CollisionObjectChannel, ConstructsWithItsSlotAndDefaults) {
  Scene s;
  ASSERT_NE(s.collision, nullptr);
  Kv_DX8_CollisionObject* c = s.collision;
  EXPECT_STREQ(c->GetChannelName(), "DX8 CollisionObject");
  EXPECT_EQ(c->GetChildCreationCount(), 0);
  const ChildCreation* slot = c->GetChildCreateType(0);
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(slot->childType.name, "DX8 3D Object");
  EXPECT_EQ(slot->childType.typeGuid, MakeGuid(type_guids::k3DObject));
  EXPECT_EQ(slot->childIndex, 0);
  EXPECT_EQ(slot->autoCreate, 0);
  EXPECT_EQ(slot->extra3, 1);
  EXPECT_STREQ(slot->label, "Objects");
  // Depth 8 and leaf count 8 are the defaults that the load test below also expects to survive a
  // file without the channel's tags.
  EXPECT_EQ(c->GetTreeDepth(), 8);
  EXPECT_EQ(c->GetTreePolyLeafCount(), 8);
  EXPECT_FALSE(c->GetUsePolygonCulling());
  EXPECT_FALSE(c->GetIfCheckObjectUpdate());
  EXPECT_FALSE(c->GetIfValidTree());
  EXPECT_NE(c->directGraphics, nullptr);
  // With graphics available, construction reports nothing; compare the test with Scene(false)
  // below.
  EXPECT_TRUE(s.engine.errorMessage.Received().empty());
}

TEST(CollisionObjectChannel, WithoutALinkedObjectNothingCollides) {
  Scene s;
  Kv_DX8_CollisionObject* c = s.collision;
  D3DXMATRIX world = c->GetObjectWorld();
  EXPECT_TRUE(D3DXMatrixIsIdentity(&world));
  EXPECT_EQ(c->GetMinBoxFirstNode(), D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(c->GetMaxBoxFirstNode(), D3DXVECTOR3(0, 0, 0));
  // -1 is the miss value for every ray query in this file; the output pointers may be null.
  EXPECT_EQ(c->GetRayCollision({0, 0, -5}, {0, 0, 10}, nullptr, nullptr, true), -1.0f);
  EXPECT_FALSE(c->GetIfSphereCollision({0, 0, 0}, 100));
  D3DXVECTOR3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
  EXPECT_EQ(c->GetPlaneCollision(&p0, &p1, &p2), 0);
  EXPECT_TRUE(BoxQuery(c, {-9, -9, -9}, {9, 9, 9}).empty());
  EXPECT_FALSE(c->GetIfValidTree());
  EXPECT_EQ(c->GetPolygonInfoItem(0), nullptr);
}

// Each query path and getter, first after the 3D object was destroyed or unlinked: nothing
// collides, with checkObjectUpdate clear as it is by default. The statistics of the last build
// stay.
TEST(CollisionObjectChannel, NoGhostGeometryAfterTheObjectGoesAway) {
  using Answers = bool (*)(Kv_DX8_CollisionObject*);  // true: the cube answered
  // Each entry pairs a label with a check that is true while the cube still answers. The entries
  // cover the box, ray, sphere and plane queries as well as the root box, validity and record
  // getters.
  const std::pair<const char*, Answers> queries[] = {
      {"box", [](Kv_DX8_CollisionObject* c) { return !BoxQuery(c, {-2, -2, -2}, {2, 2, 2}).empty(); }},
      {"ray",
       [](Kv_DX8_CollisionObject* c) {
         return c->GetRayCollision({0, 0, -5}, {0, 0, 10}, nullptr, nullptr, true) != -1.0f;
       }},
      {"sphere", [](Kv_DX8_CollisionObject* c) { return c->GetIfSphereCollision({0, 0, 1.5f}, 1); }},
      {"plane",
       [](Kv_DX8_CollisionObject* c) {
         D3DXVECTOR3 p0(5, 0, 0), p1(5, 1, 0), p2(5, 0, 1);
         return c->GetPlaneCollision(&p0, &p1, &p2) != 0;
       }},
      {"root box", [](Kv_DX8_CollisionObject* c) { return c->GetMaxBoxFirstNode() != D3DXVECTOR3(0, 0, 0); }},
      {"validity", [](Kv_DX8_CollisionObject* c) { return c->GetIfValidTree(); }},
      {"polygon record", [](Kv_DX8_CollisionObject* c) { return c->GetPolygonInfoItem(0) != nullptr; }},
  };
  // Each label is run twice, once destroying the object and once unlinking it. Every run gets a
  // fresh Scene, so no tree or statistic carries over between runs.
  for (const auto& [name, answers] : queries) {
    for (bool destroy : {true, false}) {
      SCOPED_TRACE(std::string(name) + (destroy ? ", object destroyed" : ", object unlinked"));
      Scene s;
      ASSERT_TRUE(s.Link());
      AddTriangles(s.object, Cube(-1, 1));
      Kv_DX8_CollisionObject* c = s.collision;
      // The top face is at z = 1, so a sphere of radius 1 centred at z = 1.5 is 0.5 away and hits.
      ASSERT_TRUE(c->GetIfSphereCollision({0, 0, 1.5f}, 1));  // builds the tree
      ASSERT_TRUE(answers(c));
      // The node count is taken before the object goes away, because the last line of the loop
      // expects the statistic to outlive the tree.
      const int nodes = c->GetTreeNodeCount();
      if (destroy)
        s.engine.DestroyChannel(s.object);
      else
        c->DetachChild(s.object);
      EXPECT_FALSE(answers(c));
      EXPECT_FALSE(c->GetIfValidTree());
      EXPECT_EQ(c->GetPolygonInfoItem(0), nullptr);
      EXPECT_TRUE(BoxQuery(c, {-2, -2, -2}, {2, 2, 2}).empty());
      // A null root shows that the tree itself was freed, not just marked stale.
      EXPECT_EQ(c->root, nullptr);
      EXPECT_EQ(c->GetTreeNodeCount(), nodes);
    }
  }
}

// NaN and infinite inputs answer nothing, in every query and its node form; the same queries
// with finite values hit the cube.
TEST(CollisionObjectChannel, NonFiniteInputsAnswerNothing) {
  Scene s;
  ASSERT_TRUE(s.Link());
  AddTriangles(s.object, Cube(-1, 1));
  Kv_DX8_CollisionObject* c = s.collision;
  // 1.0 is the control: multiplying by it leaves every query as a hit on the cube. NaN and the two
  // infinities then poison exactly one coordinate or scalar per call.
  for (float bad : {1.0f, std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
    const bool finite = std::isfinite(bad);
    SCOPED_TRACE(bad);
    const D3DXVECTOR3 mark(7, 7, 7);
    D3DXVECTOR3 point = mark, normal = mark;
    // With bad = 1 the segment runs from z = -5 over 10 units to z = 5, through the cube. The call
    // on the next line poisons the direction instead and asks for any hit rather than the nearest.
    EXPECT_EQ(c->GetRayCollision({0, 0, -5 * bad}, {0, 0, 10}, &point, &normal, true) != -1.0f, finite);
    EXPECT_EQ(c->GetRayCollision({0, 0, -5}, {0, 0, 10 * bad}, &point, &normal, false) != -1.0f, finite);
    if (!finite) {
      // The marker value 7 shows that a rejected query writes neither output.
      EXPECT_TRUE(point == mark && normal == mark);
    }
    EXPECT_EQ(c->GetIfSphereCollision({0, 0, 1.5f * bad}, 1), finite);
    // An infinite radius must also answer nothing, not "everything".
    EXPECT_EQ(c->GetIfSphereCollision({0, 0, 1.5f}, bad), finite);
    // Finite, this is the plane x = 5 beside the cube, so the side is non-zero; poisoning p0 must
    // drop it to 0.
    D3DXVECTOR3 p0(5 * bad, 0, 0), p1(5, 1, 0), p2(5, 0, 1);
    EXPECT_EQ(c->GetPlaneCollision(&p0, &p1, &p2) != 0, finite);
    // With bad = -inf the upper x bound falls below the lower one, and with NaN every comparison
    // fails; both give an empty list.
    EXPECT_EQ(BoxQuery(c, {-2, -2, -2}, {2 * bad, 2, 2}).empty(), !finite);

    // The node forms are called directly on the root, which the queries above built in this same
    // iteration.
    ASSERT_NE(c->root, nullptr);
    D3DXVECTOR3 origin(0, 0, -5 * bad), dir(0, 0, 10);
    // hitDistance starts at the miss value so that a hit is seen as a change.
    float hitDistance = -1;
    EXPECT_EQ(c->GetRayCollisionWithNode(&origin, &dir, 10, c->root, hitDistance, nullptr, nullptr,
                                         false) != -1.0f, finite);
    EXPECT_EQ(hitDistance != -1.0f, finite);
    D3DXVECTOR3 center(0, 0, 1.5f);
    EXPECT_EQ(c->GetIfSphereCollisionWithNode(&center, 1, bad, c->root), finite);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(c->GetIfSphereCollisionWithNodeWithMatrix(&center, 1, bad, c->root, &identity), finite);
    D3DXPLANE plane(1, 0, 0, -5 * bad);
    // -1 is the side the plane query reports for the cube against a plane beside it; the node form
    // is entered with it preset, as the plane test shows that query leaving it.
    c->planeSide = -1;
    EXPECT_EQ(c->GetPlaneCollisionWithNode(&plane, c->root) != 0, finite);
    Hx_List list;
    D3DXVECTOR3 lo(-2, -2, -2), hi(2, 2, 2 * bad);
    ++c->boxQueryNumber;  // a query number no polygon is marked with yet
    c->AddBoxCollisionPolygonsToListFromNode(&list, &lo, &hi, c->root);
    EXPECT_EQ(list.GetItemCount() > 0, finite);
  }
}

// At coordinates around 1e13 the ray test's determinant overflows: the answer is a miss or a
// finite hit, never NaN.
TEST(CollisionObjectChannel, HugeCoordinatesNeverGiveANaNHit) {
  Scene s;
  ASSERT_TRUE(s.Link());
  constexpr float big = 1e13f;
  AddTriangles(s.object, {{-big, -big, 0}, {big, -big, 0}, {-big, big, 0}});
  // Both the any-hit and the nearest-hit modes are checked, because either may take the
  // overflowing path.
  for (bool closest : {false, true}) {
    D3DXVECTOR3 point, normal;
    const float d = s.collision->GetRayCollision({0, 0, -big}, {0, 0, 2 * big}, &point, &normal, closest);
    // A miss is acceptable; only a hit whose distance or point is not finite fails.
    EXPECT_TRUE(d == -1.0f || (std::isfinite(d) && std::isfinite(point.z))) << d;
  }
}

TEST(CollisionObjectChannel, MissingDirectGraphicsIsReportedAndQueriesStillWork) {
  // false builds the scene without direct graphics.
  Scene s(false);
  ASSERT_NE(s.collision, nullptr);
  EXPECT_EQ(s.collision->directGraphics, nullptr);
  // The message must match in full, including the space before the exclamation mark.
  EXPECT_TRUE(Contains(s.engine.errorMessage.Received(), "Couldn't initialize Direct Graphics !"));
  ASSERT_TRUE(s.Link());
  AddTriangles(s.object, Cube(-1, 1));
  EXPECT_TRUE(s.collision->GetIfSphereCollision({0, 0, 1.5f}, 1));
  s.collision->DrawLine({0, 0, 0}, {1, 1, 1});  // nothing to draw with: no effect
}

TEST(CollisionObjectChannel, SettersKeepTheirRanges) {
  Scene s;
  Kv_DX8_CollisionObject* c = s.collision;
  // Depth clamps to the range 1 to 16, so 0 and -3 store 1 and 17 stores 16.
  const std::pair<int, int> depths[] = {{0, 1}, {-3, 1}, {1, 1}, {16, 16}, {17, 16}, {9, 9}};
  for (auto [given, stored] : depths) {
    c->SetTreeDepth(given);
    EXPECT_EQ(c->GetTreeDepth(), stored) << given;
  }
  // The leaf count has a floor of 1 but no ceiling, as 1000 shows.
  const std::pair<int, int> counts[] = {{0, 1}, {-5, 1}, {1, 1}, {1000, 1000}};
  for (auto [given, stored] : counts) {
    c->SetTreePolyLeafCount(given);
    EXPECT_EQ(c->GetTreePolyLeafCount(), stored) << given;
  }
  c->SetUsePolygonCulling(true);
  c->SetIfCheckObjectUpdate(true);
  EXPECT_TRUE(c->GetUsePolygonCulling());
  EXPECT_TRUE(c->GetIfCheckObjectUpdate());
  EXPECT_EQ(c->Square(-3), 9.0f);
}

TEST(CollisionObjectChannel, SettingsSaveAndLoadAsTaggedBlocks) {
  Scene s;
  s.collision->SetTreeDepth(12);
  s.collision->SetTreePolyLeafCount(3);
  s.collision->SetIfCheckObjectUpdate(true);
  HxFileSaver saver;
  ASSERT_TRUE(s.collision->SaveChannel(saver));

  Scene fresh;
  HxFileLoader loader(saver.GetData());
  ASSERT_TRUE(fresh.collision->LoadChannel(loader, nullptr));
  EXPECT_EQ(fresh.collision->GetTreeDepth(), 12);
  EXPECT_EQ(fresh.collision->GetTreePolyLeafCount(), 3);
  EXPECT_TRUE(fresh.collision->GetIfCheckObjectUpdate());

  // Data without any of the channel's tags keep every default.
  HxFileSaver empty;
  // A foreign tag with a one-byte block; the loader has to pass over it by its size and still
  // succeed.
  ASSERT_TRUE(empty.SaveTag("XXXX") && empty.SaveBlockSize(1));
  const char byte = 1;
  ASSERT_TRUE(empty.SaveDataToFile(&byte, 1));
  Scene untouched;
  HxFileLoader emptyLoader(empty.GetData());
  ASSERT_TRUE(untouched.collision->LoadChannel(emptyLoader, nullptr));
  EXPECT_EQ(untouched.collision->GetTreeDepth(), 8);
  EXPECT_EQ(untouched.collision->GetTreePolyLeafCount(), 8);
  EXPECT_FALSE(untouched.collision->GetIfCheckObjectUpdate());
}

// Loaded values bypass the setters; a block of the wrong width is passed over.
TEST(CollisionObjectChannel, LoadTakesRawValuesAndSkipsMisSizedBlocks) {
  HxFileSaver saver;
  const std::int32_t depth = 40, leaf = -2;
  const std::int16_t shortBlock = 3;
  // The depth block is accepted as written, so 40 lands above the setter's ceiling of 16.
  ASSERT_TRUE(saver.SaveTag("COTD") && saver.SaveBlockSize(4) && saver.SaveDataToFile(&depth, 4));
  // COLC with a 2-byte block is passed over, which is why the leaf count stays at its default 8.
  ASSERT_TRUE(saver.SaveTag("COLC") && saver.SaveBlockSize(2) &&
              saver.SaveDataToFile(&shortBlock, 2));
  // The same -2 written under COOU leaves the update check off.
  ASSERT_TRUE(saver.SaveTag("COOU") && saver.SaveBlockSize(4) && saver.SaveDataToFile(&leaf, 4));
  Scene s;
  HxFileLoader loader(saver.GetData());
  ASSERT_TRUE(s.collision->LoadChannel(loader, nullptr));
  EXPECT_EQ(s.collision->GetTreeDepth(), 40);
  EXPECT_EQ(s.collision->GetTreePolyLeafCount(), 8);
  EXPECT_FALSE(s.collision->GetIfCheckObjectUpdate());

  // The build bounds what a corrupt file carried: depth 16 at most, leaf count 1 at least.
  HxFileSaver leafSaver;
  ASSERT_TRUE(leafSaver.SaveTag("COLC") && leafSaver.SaveBlockSize(4) &&
              leafSaver.SaveDataToFile(&leaf, 4));
  HxFileLoader leafLoader(leafSaver.GetData());
  ASSERT_TRUE(s.collision->LoadChannel(leafLoader, nullptr));
  // A 4-byte COLC block stores -2 raw, below the setter's floor of 1.
  EXPECT_EQ(s.collision->GetTreePolyLeafCount(), -2);
  ASSERT_TRUE(s.Link());
  std::vector<D3DXVECTOR3> crossing;
  // Three copies of one triangle cannot be separated by any split, so with a leaf count below 1
  // every node keeps splitting until the build's own depth bound stops it.
  for (int i = 0; i < 3; ++i) crossing.insert(crossing.end(), {{-1, -1, -1}, {1, 1, 1}, {1, -1, 1}});
  AddTriangles(s.object, crossing);
  ASSERT_TRUE(s.collision->BuildBSPTree());
  EXPECT_EQ(ValidateTree(s.collision->root, Polygons(s.collision), 16), "");
  // 2^18 - 1 = 262143 nodes form a complete binary tree, so every branch ran to the same bound.
  EXPECT_EQ(s.collision->GetTreeNodeCount(), (1 << 18) - 1);
  // The bound is applied during the build only; the stored depth is still the loaded 40.
  EXPECT_EQ(s.collision->GetTreeDepth(), 40);
}

TEST(CollisionObjectChannel, FailingBaseSaveOrLoadTouchesNothingOfItsOwn) {
  Scene s;
  HxFileSaver saver;
  // A limit of 0 makes the saver's very first write fail.
  saver.SetByteLimit(0);
  EXPECT_FALSE(s.collision->SaveChannel(saver));
  // Nothing may have been written, not even the channel's base data.
  EXPECT_TRUE(saver.GetData().empty());

  const std::uint8_t garbage[] = {0xde, 0xad};
  HxFileLoader loader(garbage, sizeof garbage);
  // Depth 5 is set first so that a failed load can be seen to leave it alone.
  s.collision->SetTreeDepth(5);
  EXPECT_FALSE(s.collision->LoadChannel(loader, nullptr));
  EXPECT_EQ(s.collision->GetTreeDepth(), 5);
}

TEST(CollisionObjectChannel, PolygonListReadsEnabledTriangleListsInOrder) {
  Scene s;
  ASSERT_TRUE(s.Link());
  Kv_DX8_CollisionObject* c = s.collision;
  // Sub-objects in order: 0 is a strip, 1 holds four triangles, 2 is empty, 3 is disabled and 4
  // holds the mixed list.
  Kv_DX8_Mesh* strip = AddTriangles(s.object, RowOfTriangles(1), kMeshTriangleStrip);
  Kv_DX8_Mesh* first = AddTriangles(s.object, RowOfTriangles(4));
  s.object->AddEmptySubObject();
  Kv_DX8_Mesh* disabled = AddTriangles(s.object, RowOfTriangles(1));
  static_cast<Kv_DX8_SubObject*>(s.object->GetSubObject(3))->SetEnabled(false);
  std::vector<D3DXVECTOR3> second{{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {3, 4, -2}, {3, 5, -2},
                                  {4, 4, -2}, {9, 9, 9}};  // a trailing index is not read
  Kv_DX8_Mesh* last = AddTriangles(s.object, second);

  D3DXVECTOR3 lo(0, 0, 0), hi(0, 0, 0);
  ASSERT_TRUE(c->BuildPolygonList(&lo, &hi));
  ASSERT_EQ(c->polygons.GetItemCount(), 6);
  // listIndex counts across the whole object, while firstIndex restarts at 0 in each mesh, giving
  // 0, 3, 6, 9 and then 0, 3.
  const int firstIndex[] = {0, 3, 6, 9, 0, 3};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(c->GetPolygonInfoItem(i)->listIndex, i);
    EXPECT_EQ(c->GetPolygonInfoItem(i)->firstIndex, firstIndex[i]);
  }
  EXPECT_EQ(c->GetPolygonInfoItem(6), nullptr);
  // Polygon 4 is (0,0,5), (1,0,5), (0,1,5), and the cross product of its edges (1,0,0) and (0,1,0)
  // is (0,0,1).
  EXPECT_EQ(c->GetPolygonInfoItem(4)->normal, D3DXVECTOR3(0, 0, 1));
  EXPECT_EQ(c->referencePoint, D3DXVECTOR3(0, 1, 0));
  // Only read triangles widen the bounds: z = -2 and y = 5 come from the second mesh, x = 7 from
  // the last triangle of RowOfTriangles(4), and z = 5 from polygon 4.
  EXPECT_EQ(lo, D3DXVECTOR3(0, 0, -2));
  EXPECT_EQ(hi, D3DXVECTOR3(7, 5, 5));
  // The stamp sums the enabled meshes, including the strip that gave no polygons; the disabled
  // mesh is neither summed nor prepared.
  EXPECT_EQ(c->geometryStamp, strip->GetTimeStamp() + first->GetTimeStamp() + last->GetTimeStamp());
  EXPECT_EQ(disabled->GetPrepareCount(), 0);
  EXPECT_EQ(strip->GetPrepareCount(), 1);
}

TEST(CollisionObjectChannel, OnlyAStripGivesAnEmptyListAndNoTree) {
  Scene s;
  ASSERT_TRUE(s.Link());
  Kv_DX8_Mesh* strip = AddTriangles(s.object, RowOfTriangles(2), kMeshTriangleStrip);
  // The preset bounds 7 and 8 show that an empty list leaves both outputs untouched.
  D3DXVECTOR3 lo(7, 7, 7), hi(8, 8, 8);
  ASSERT_TRUE(s.collision->BuildPolygonList(&lo, &hi));
  EXPECT_EQ(s.collision->polygons.GetItemCount(), 0);
  EXPECT_EQ(lo, D3DXVECTOR3(7, 7, 7));
  EXPECT_EQ(hi, D3DXVECTOR3(8, 8, 8));
  EXPECT_EQ(s.collision->geometryStamp, strip->GetTimeStamp());
  // Building the list succeeds, but a tree is refused over zero polygons.
  EXPECT_FALSE(s.collision->BuildBSPTree());
  EXPECT_FALSE(s.collision->GetIfValidTree());
}

TEST(CollisionObjectChannel, StatisticsForSevenAndEightPolygons) {
  struct Case {
    int polygons, nodes, memory, average;
  } cases[] = {{7, 1, 11, 7}, {8, 3, 48 * 2 + 8 * 2, 8 / 3}};
  for (const Case& k : cases) {
    Scene s;
    ASSERT_TRUE(s.Link());
    AddTriangles(s.object, RowOfTriangles(k.polygons));
    ASSERT_TRUE(s.collision->BuildBSPTree());
    EXPECT_TRUE(s.collision->GetIfValidTree());
    EXPECT_EQ(s.collision->GetTreeNodeCount(), k.nodes) << k.polygons;
    EXPECT_EQ(s.collision->GetTreeMemorySize(), k.memory) << k.polygons;
    EXPECT_EQ(s.collision->GetAvarageLeafPolyCount(), k.average) << k.polygons;
    EXPECT_GE(s.collision->GetCreationTime(), 0);
    // Release frees the tree and the records but keeps the statistics.
    s.collision->Release();
    EXPECT_EQ(s.collision->root, nullptr);
    EXPECT_EQ(s.collision->polygons.GetItemCount(), 0);
    EXPECT_FALSE(s.collision->GetIfValidTree());
    EXPECT_EQ(s.collision->GetTreeNodeCount(), k.nodes);
  }
}

// Two queries in a row must prepare the mesh only once.
TEST(CollisionObjectChannel, QueriesBuildOnceAndRebuildOnlyWhenWatching) {
  Scene s;
  ASSERT_TRUE(s.Link());
  Kv_DX8_Mesh* mesh = AddTriangles(s.object, Cube(-1, 1));
  Kv_DX8_CollisionObject* c = s.collision;
  EXPECT_TRUE(c->GetIfSphereCollision({0, 0, 1.5f}, 1));
  EXPECT_TRUE(c->GetIfSphereCollision({0, 0, 1.5f}, 1));
  EXPECT_EQ(mesh->GetPrepareCount(), 1);

  // Move the cube's top face up to z = 3: unwatched, the old tree still answers.
  for (int v = 0; v < static_cast<int>(mesh->GetVertices().size()); ++v) {
    D3DXVECTOR3 p = mesh->GetVertices()[static_cast<std::size_t>(v)];
    if (p.z > 0) mesh->SetVertexPosition(v, {p.x, p.y, 3});
  }
  // The old tree still has its top at z = 1, which is 2.5 from the centre, so the sphere misses.
  EXPECT_FALSE(c->GetIfSphereCollision({0, 0, 3.5f}, 1));
  EXPECT_EQ(mesh->GetPrepareCount(), 1);

  c->SetIfCheckObjectUpdate(true);
  // With watching on, the changed stamp forces a rebuild: the new top at z = 3 is 0.5 away and the
  // sphere hits.
  EXPECT_TRUE(c->GetIfSphereCollision({0, 0, 3.5f}, 1));
  EXPECT_EQ(mesh->GetPrepareCount(), 2);
  // Reading the root box after the rebuild prepares nothing more, because the stamp now matches.
  EXPECT_EQ(c->GetMaxBoxFirstNode(), D3DXVECTOR3(1, 1, 3));
  EXPECT_EQ(mesh->GetPrepareCount(), 2);
}

// A triangle in z = 0 and segments along z, in a world that may scale it.
class RayScene : public ::testing::Test {
 protected:
  // Each test gets its own Scene, linked, holding the one triangle.
  void SetUp() override {
    ASSERT_TRUE(s.Link());
    AddTriangles(s.object, {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}});  // normal +z
  }
  Scene s;
};

TEST_F(RayScene, SegmentsMustReachTheTriangle) {
  Kv_DX8_CollisionObject* c = s.collision;
  // From z = 2 a segment of length 1.5 stops at z = 0.5, short of the plane.
  EXPECT_EQ(c->GetRayCollision({0, 0, 2}, {0, 0, -1.5f}, nullptr, nullptr, false), -1.0f);
  D3DXVECTOR3 point(7, 7, 7), normal(7, 7, 7);
  // With length 3 it crosses z = 0 after 2 units. The result is that distance, not the fraction
  // 2/3 of the segment.
  EXPECT_FLOAT_EQ(c->GetRayCollision({0, 0, 2}, {0, 0, -3}, &point, &normal, false), 2.0f);
  EXPECT_EQ(point, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(normal, D3DXVECTOR3(0, 0, 1));
  point = D3DXVECTOR3(7, 7, 7);
  // A segment pointing away misses, and the point output is left alone.
  EXPECT_EQ(c->GetRayCollision({0, 0, 2}, {0, 0, 3}, &point, nullptr, true), -1.0f);
  EXPECT_EQ(point, D3DXVECTOR3(7, 7, 7));  // untouched without a hit
}

TEST_F(RayScene, CullingSkipsSegmentsAlongTheNormal) {
  Kv_DX8_CollisionObject* c = s.collision;
  c->SetUsePolygonCulling(true);
  // The segment from below runs along the +z normal and is culled, while the one from above,
  // against the normal, hits at 1.
  EXPECT_EQ(c->GetRayCollision({0, 0, -1}, {0, 0, 2}, nullptr, nullptr, true), -1.0f);
  EXPECT_FLOAT_EQ(c->GetRayCollision({0, 0, 1}, {0, 0, -2}, nullptr, nullptr, true), 1.0f);
  c->SetUsePolygonCulling(false);
  EXPECT_FLOAT_EQ(c->GetRayCollision({0, 0, -1}, {0, 0, 2}, nullptr, nullptr, true), 1.0f);
}

TEST_F(RayScene, ScaledWorldMeasuresInWorldUnitsOnlyWithBothOutputs) {
  D3DXMATRIX world, move;
  // Scaling by 2 and then translating by 10 puts the triangle in z = 10 with corners at ±2.
  D3DXMatrixScaling(&world, 2, 2, 2);
  D3DXMatrixTranslation(&move, 0, 0, 10);
  D3DXMatrixMultiply(&world, &world, &move);
  s.object->SetWorldMatrix(world);
  Kv_DX8_CollisionObject* c = s.collision;
  D3DXVECTOR3 point, normal;
  // The segment starts at z = 14 and meets z = 10 after 4 world units.
  EXPECT_FLOAT_EQ(c->GetRayCollision({-1, -1, 14}, {0, 0, -8}, &point, &normal, true), 4.0f);
  EXPECT_EQ(point, D3DXVECTOR3(-1, -1, 10));
  EXPECT_EQ(normal, D3DXVECTOR3(0, 0, 2));  // carried by the world, not normalised again
  // Without the normal output the same hit reads 2, the object-space length, because the world
  // scale of 2 is not applied.
  EXPECT_FLOAT_EQ(c->GetRayCollision({-1, -1, 14}, {0, 0, -8}, &point, nullptr, true), 2.0f);
}

TEST_F(RayScene, WorldWithoutInverseHitsNothing) {
  D3DXMATRIX flat;
  // Scaling z by 0 gives a singular world with no inverse.
  D3DXMatrixScaling(&flat, 1, 1, 0);
  s.object->SetWorldMatrix(flat);
  Kv_DX8_CollisionObject* c = s.collision;
  EXPECT_EQ(c->GetRayCollision({0, 0, 2}, {0, 0, -3}, nullptr, nullptr, true), -1.0f);
  EXPECT_FALSE(c->GetIfSphereCollision({0, 0, 0}, 5));
  D3DXVECTOR3 p0(0, 0, 1), p1(1, 0, 1), p2(0, 1, 1);
  EXPECT_EQ(c->GetPlaneCollision(&p0, &p1, &p2), 0);
  // p0 keeps its world value here, whereas the plane test below sees the points rewritten into
  // object space on a usable world.
  EXPECT_EQ(p0, D3DXVECTOR3(0, 0, 1));
}

// The inverse of the world is kept between queries; each query must still see the world as it
// is, moved, made singular or set back.
TEST_F(RayScene, EachQueryTakesTheWorldAsItIsThen) {
  Kv_DX8_CollisionObject* c = s.collision;
  // Each call is a segment of length 3 straight down from height z.
  auto downFrom = [&](float z) {
    return c->GetRayCollision({0, 0, z}, {0, 0, -3}, nullptr, nullptr, true);
  };
  D3DXMATRIX identity, moved, flat;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixTranslation(&moved, 0, 0, 10);
  D3DXMatrixScaling(&flat, 1, 1, 0);
  EXPECT_FLOAT_EQ(downFrom(2), 2.0f);
  s.object->SetWorldMatrix(moved);
  // Moved by 10, the triangle is at z = 10, and from z = 2 the segment ends at z = -1 without
  // reaching it. From z = 12 it hits after 2 units.
  EXPECT_EQ(downFrom(2), -1.0f);
  EXPECT_FLOAT_EQ(downFrom(12), 2.0f);
  EXPECT_TRUE(c->GetIfSphereCollision({0, 0, 10}, 0.5f));
  s.object->SetWorldMatrix(flat);
  EXPECT_EQ(downFrom(2), -1.0f);
  EXPECT_FALSE(c->GetIfSphereCollision({0, 0, 0}, 5));
  s.object->SetWorldMatrix(identity);
  // A hit again after going back to identity shows the singular world left no stale inverse
  // behind.
  EXPECT_FLOAT_EQ(downFrom(2), 2.0f);
  EXPECT_FALSE(c->GetIfSphereCollision({0, 0, 10}, 0.5f));
}

TEST(CollisionObjectSphere, StrictDistanceAndScaledWorlds) {
  struct Case {
    D3DXVECTOR3 scale;
    float distance;  // world distance from the top face's centre, along z
    bool expected;
  } cases[] = {
      {{1, 1, 1}, 1.0f, false},  // exactly radius away: not reported
      {{1, 1, 1}, 0.999f, true},
      {{2, 2, 2}, 0.9f, true},   // uniform path
      {{2, 2, 2}, 1.1f, false},
      {{1, 1, 2}, 0.9f, true},   // matrix path, same world distances
      {{1, 1, 2}, 1.1f, false},
  };
  for (const Case& k : cases) {
    Scene s;
    ASSERT_TRUE(s.Link());
    AddTriangles(s.object, Cube(-1, 1));
    D3DXMATRIX world;
    D3DXMatrixScaling(&world, k.scale.x, k.scale.y, k.scale.z);
    s.object->SetWorldMatrix(world);
    // The cube's top face lies at z = scale.z in the world, and the radius is always 1 in world
    // units; for scale 2 at 0.9 the face is inside the sphere.
    const D3DXVECTOR3 centre(0, 0, k.scale.z + k.distance);
    EXPECT_EQ(s.collision->GetIfSphereCollision(centre, 1), k.expected)
        << k.scale.x << "," << k.scale.y << "," << k.scale.z << " at " << k.distance;
  }
}

TEST(CollisionObjectPlane, ThroughOrBesideACube) {
  Scene s;
  ASSERT_TRUE(s.Link());
  AddTriangles(s.object, Cube(-1, 1));
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 10, 0, 0);
  // The world moves the cube to x = 10, so the plane points are given in world units.
  s.object->SetWorldMatrix(world);
  Kv_DX8_CollisionObject* c = s.collision;

  D3DXVECTOR3 p0(10, 0, 0), p1(11, 0, 0), p2(10, 1, 0);  // z = 0 through the middle
  EXPECT_EQ(c->GetPlaneCollision(&p0, &p1, &p2), 0);
  // The points are rewritten into object space: (10,0,0) becomes (0,0,0) and (11,0,0) becomes
  // (1,0,0).
  EXPECT_EQ(p0, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(p1, D3DXVECTOR3(1, 0, 0));

  // z = 5 beside the cube; the reference corner (-1, 1, -1) lies below, on the normal's back.
  D3DXVECTOR3 q0(10, 0, 5), q1(11, 0, 5), q2(10, 1, 5);
  // Edges (1,0,0) and (0,1,0) give the normal +z, and the reference corner at z = -1 lies behind
  // it, so the side is -1. The reversed winding on the next lines flips the side to 1.
  EXPECT_EQ(c->GetPlaneCollision(&q0, &q1, &q2), -1);
  EXPECT_EQ(c->planeSide, -1);
  D3DXVECTOR3 r0(10, 0, 5), r1(10, 1, 5), r2(11, 0, 5);  // the other winding
  EXPECT_EQ(c->GetPlaneCollision(&r0, &r1, &r2), 1);
  // A plane touching the top face: corners on the plane do not count as the other side.
  D3DXVECTOR3 t0(10, 0, 1), t1(11, 0, 1), t2(10, 1, 1);
  EXPECT_EQ(c->GetPlaneCollision(&t0, &t1, &t2), -1);
}

TEST(CollisionObjectBox, EachTriangleOncePerQueryAndItemsStay) {
  Scene s;
  ASSERT_TRUE(s.Link());
  std::vector<D3DXVECTOR3> corners{{-10, -10, 0}, {10, -10, 0}, {-10, 10, 0}};
  // The big triangle is index 0, and the small ones at x and y of -8 and 6 become indices 1 to 4.
  for (float x : {-8.0f, 6.0f})
    for (float y : {-8.0f, 6.0f}) corners.insert(corners.end(), {{x, y, 0}, {x + 1, y, 0}, {x, y + 1, 0}});
  AddTriangles(s.object, corners);
  Kv_DX8_CollisionObject* c = s.collision;
  // A leaf count of 1 forces splits, so the big triangle spans several leaves and has to be listed
  // only once.
  c->SetTreePolyLeafCount(1);
  for (int round = 1; round <= 2; ++round) {
    Hx_List list;
    // The pre-existing item 77 must stay first, so the query appends rather than clears.
    list.AddItem(reinterpret_cast<void*>(std::intptr_t{77}));
    D3DXVECTOR3 lo(-9, -9, -1), hi(9, 9, 1);
    c->AddBoxCollisionPolygonsToList(&list, &lo, &hi);
    std::vector<std::intptr_t> got;
    for (int i = 0; i < list.GetItemCount(); ++i)
      got.push_back(reinterpret_cast<std::intptr_t>(list.GetItem(i)));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], 77);
    // Only the appended part is sorted, because the order in which the tree lists them is not
    // fixed.
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(std::vector<std::intptr_t>(got.begin() + 1, got.end()),
              (std::vector<std::intptr_t>{0, 1, 2, 3, 4}))
        << "round " << round;
    // The query number rises by one for each query: 1, then 2.
    EXPECT_EQ(c->boxQueryNumber, round);
  }
  EXPECT_GT(c->GetTreeNodeCount(), 3);
  // A box touching only the big triangle's edge y = -10 lists it.
  EXPECT_EQ(BoxQuery(c, {0, -11, -1}, {1, -10, 1}), std::vector<int>{0});
}

}  // namespace

namespace {

TEST(CollisionObjectDrawLine, DrawsOneLineWithTheWorldMatrix) {
  // The software device records every call. It outlives the scene: it is detached inside the scope
  // and released only after the scene is gone.
  SoftwareDevice* device = CreateSoftwareDevice();
  {
    Scene s;
    s.engine.GetDirectGraphics().SetDevice(device);
    s.collision->DrawLine({0, 0, 0}, {1, 2, 3});  // not linked: nothing
    EXPECT_TRUE(device->Calls().empty());
    ASSERT_TRUE(s.Link());
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 5, 6, 7);
    s.object->SetWorldMatrix(world);
    s.collision->DrawLine({0, 0, 0}, {1, 2, 3});
    const std::vector<DeviceCall> calls = device->Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, DeviceCallKind::SetTransform);
    EXPECT_EQ(calls[0].transformState, D3DTS_WORLD);
    EXPECT_EQ(std::memcmp(&calls[0].matrix, &world, sizeof world), 0);
    EXPECT_EQ(calls[1].kind, DeviceCallKind::SetVertexShader);
    // XYZ plus one texture coordinate gives 5 floats per vertex, which is the 20-byte stride
    // checked below.
    EXPECT_EQ(calls[1].vertexShader, D3DFVF_XYZ | D3DFVF_TEX1);
    const DeviceCall& draw = calls[2];
    EXPECT_EQ(draw.kind, DeviceCallKind::DrawIndexedPrimitiveUP);
    EXPECT_EQ(draw.primitiveType, D3DPT_LINELIST);
    EXPECT_EQ(draw.minVertexIndex, 0u);
    EXPECT_EQ(draw.numVertices, 2u);
    EXPECT_EQ(draw.primitiveCount, 1u);
    EXPECT_EQ(draw.indexFormat, D3DFMT_INDEX16);
    EXPECT_EQ(draw.IndexValues(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(draw.vertexStride, 20u);
    // The vertices are (0,0,0) with texture coordinates (0,0), then (1,2,3) with (1,0); they stay
    // in object coordinates because the world goes through SetTransform.
    const float expected[10] = {0, 0, 0, 0, 0, 1, 2, 3, 1, 0};
    ASSERT_EQ(draw.vertices.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(draw.vertices.data(), expected, sizeof expected), 0);
    s.engine.GetDirectGraphics().SetDevice(nullptr);
  }
  device->Release();
}

}  // namespace

namespace {

// The channel's descents (through its virtual table) against scans of every triangle, on a
// seeded soup in a rotated, non-uniformly scaled and moved world.
TEST(CollisionObjectChannel, RandomQueriesMatchScansInAScaledRotatedWorld) {
  Scene s;
  ASSERT_TRUE(s.Link());
  // A fixed seed keeps the soup and the queries the same on every run.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> centre(-10, 10), corner(-1.5f, 1.5f), unit(-1, 1);
  std::vector<D3DXVECTOR3> corners;
  // There are 300 triangles, each with its centre in [-10,10] and corners within 1.5 of it on each
  // axis.
  for (int i = 0; i < 300; ++i) {
    const D3DXVECTOR3 c(centre(rng), centre(rng), centre(rng));
    for (int k = 0; k < 3; ++k) corners.push_back(c + D3DXVECTOR3(corner(rng), corner(rng), corner(rng)));
  }
  AddTriangles(s.object, corners);
  D3DXMATRIX scale, rotate, move, world;
  D3DXMatrixScaling(&scale, 1.5f, 0.5f, 2.0f);
  D3DXMatrixRotationY(&rotate, 0.7f);
  D3DXMatrixTranslation(&move, 3, -2, 5);
  // The product is taken in row-vector order: scale first, then rotation about y, then the move.
  D3DXMatrixMultiply(&world, &scale, &rotate);
  D3DXMatrixMultiply(&world, &world, &move);
  s.object->SetWorldMatrix(world);
  Kv_DX8_CollisionObject* c = s.collision;
  c->SetTreePolyLeafCount(3);
  // With a leaf count of 3 the tree is built here, before any query, and is validated to depth 8.
  c->UpdateCollisionTree();
  ASSERT_EQ(ValidateTree(c->root, Polygons(c), 8), "");

  // World-space copies of the triangles for the brute-force scans.
  std::vector<PolygonInfoItem> worldTriangles;
  for (const PolygonInfoItem* p : Polygons(c)) {
    D3DXVECTOR3 v[3];
    D3DXVec3TransformCoord(&v[0], &p->vertex0, &world);
    D3DXVec3TransformCoord(&v[1], &p->vertex1, &world);
    D3DXVec3TransformCoord(&v[2], &p->vertex2, &world);
    PolygonInfoItem t;
    SetPolygonCorners(t, v[0], v[1], v[2]);
    worldTriangles.push_back(t);
  }
  // Points are drawn in object space over ±12 and then mapped through the world, so they fall
  // around and among the soup.
  auto worldPoint = [&] {
    D3DXVECTOR3 local(centre(rng) * 1.2f, centre(rng) * 1.2f, centre(rng) * 1.2f), out;
    D3DXVec3TransformCoord(&out, &local, &world);
    return out;
  };

  int sphereHits = 0, rayHits = 0;
  for (int q = 0; q < 200; ++q) {
    // Sphere: the matrix path against exact world-space distances (away from the boundary).
    const D3DXVECTOR3 centreW = worldPoint();
    // The radius lies between 0.3 and 4.3.
    const float radius = 0.3f + 2.0f * (unit(rng) + 1);
    float nearest = 1e30f;
    for (const PolygonInfoItem& t : worldTriangles)
      nearest = std::min(nearest, SqrDistancePointTriangle(centreW, t.vertex0, t.edge0, t.edge1));
    // Cases within 1e-3 of touching are skipped, because the strict test could flip on rounding
    // between the two paths.
    if (std::fabs(std::sqrt(nearest) - radius) > 1e-3f) {
      EXPECT_EQ(c->GetIfSphereCollision(centreW, radius), nearest < radius * radius) << q;
      sphereHits += nearest < radius * radius;
    }

    // Nearest segment hit, in world units with both outputs given.
    const D3DXVECTOR3 from = worldPoint(), to = worldPoint();
    // best stays -1 until a triangle is hit, and then keeps the smallest distance.
    float best = -1;
    for (const PolygonInfoItem& t : worldTriangles) {
      D3DXVECTOR3 point;
      float d;
      const D3DXVECTOR3 dir = to - from;
      if (SegmentTriangleHit(t, from, dir, D3DXVec3Length(&dir), false, point, d) &&
          (best < 0 || d < best))
        best = d;
    }
    D3DXVECTOR3 point, normal;
    const float got = c->GetRayCollision(from, to - from, &point, &normal, true);
    ASSERT_EQ(got < 0, best < 0) << q;
    if (best >= 0) {
      // The tolerance grows with the distance: 1e-3 at 0, 0.011 at 10.
      EXPECT_NEAR(got, best, 1e-3f * (1 + best)) << q;
    }
    rayHits += best >= 0;

    // Box query in object space: exactly the triangles passing the overlap test, each once.
    D3DXVECTOR3 lo(centre(rng), centre(rng), centre(rng));
    // The box size is 1 to 3 on each axis, in object space, so its results compare directly with
    // the stored corners.
    D3DXVECTOR3 hi = lo + D3DXVECTOR3(2 + unit(rng), 2 + unit(rng), 2 + unit(rng));
    std::vector<int> gotBox = BoxQuery(c, lo, hi);
    std::sort(gotBox.begin(), gotBox.end());
    std::vector<int> expectedBox;
    // triBoxOverlap takes a centre and half extents, not lo and hi.
    const D3DXVECTOR3 h = (hi - lo) * 0.5f, m = lo + h;
    float boxCentre[3] = {m.x, m.y, m.z}, half[3] = {h.x, h.y, h.z};
    for (const PolygonInfoItem* p : Polygons(c)) {
      float v[3][3] = {{p->vertex0.x, p->vertex0.y, p->vertex0.z},
                       {p->vertex1.x, p->vertex1.y, p->vertex1.z},
                       {p->vertex2.x, p->vertex2.y, p->vertex2.z}};
      if (c->triBoxOverlap(boxCentre, half, v)) expectedBox.push_back(p->listIndex);
    }
    EXPECT_EQ(gotBox, expectedBox) << q;
  }
  // These bounds ensure the sampling hits often and misses often, so neither outcome goes
  // unchecked.
  EXPECT_GT(sphereHits, 30);
  EXPECT_LT(sphereHits, 170);
  EXPECT_GT(rayHits, 30);
  EXPECT_LT(rayHits, 170);
}

}  // namespace

namespace {

// A whole application saved to a file and loaded into a fresh host keeps the settings, the link
// and so the answers.
TEST(CollisionObjectChannel, ApplicationRoundTripThroughAFile) {
  // The first Scene is destroyed at the end of its scope, so only the file carries the state into
  // the fresh engine.
  const std::string path = testing::TempDir() + "collision_object_app.cvapp";
  {
    Scene s;
    ASSERT_TRUE(s.Link());
    AddTriangles(s.object, Cube(-1, 1));
    s.collision->SetTreeDepth(5);
    s.collision->SetTreePolyLeafCount(2);
    s.collision->SetIfCheckObjectUpdate(true);
    ASSERT_TRUE(s.engine.SaveApplication(path.c_str()));
  }
  HxEngine engine;
  ASSERT_TRUE(engine.LoadApplication(path.c_str()));
  Kv_DX8_CollisionObject* loaded = nullptr;
  // The last channel with the matching name is kept.
  for (Hx_Channel* channel : engine.GetChannels())
    if (std::string(channel->GetChannelName()) == "DX8 CollisionObject")
      loaded = static_cast<Kv_DX8_CollisionObject*>(channel);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetTreeDepth(), 5);
  EXPECT_EQ(loaded->GetTreePolyLeafCount(), 2);
  EXPECT_TRUE(loaded->GetIfCheckObjectUpdate());
  ASSERT_NE(loaded->GetChild(0), nullptr);
  EXPECT_TRUE(loaded->GetIfSphereCollision({0, 0, 1.5f}, 1));
  // The maximum corner of the rebuilt cube, (1,1,1), shows the mesh came back through the link.
  EXPECT_EQ(loaded->GetMaxBoxFirstNode(), D3DXVECTOR3(1, 1, 1));
}

}  // namespace
