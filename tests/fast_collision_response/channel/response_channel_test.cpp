/*
 * Tests the fast collision response channel through the ResponseScene fixture. Each test builds a
 * scene, sets the child channels (movement, position, radius, friction, speed, penalty), calls
 * Step and checks three things: the returned position, the values written back to the children,
 * and exposed fields such as velocity, radius, query box and gathered collision polygons. The
 * first Step after building a scene only takes the position, so most tests step once before
 * checking. Collision geometry comes from Floor objects placed with an optional world matrix and
 * linked into slot 6. Other tests cover a save/load round trip, copy semantics and the plugin's
 * shared-library dependencies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "response_scene.h"

namespace {

// Compares each component within a tolerance, default 1e-4, for results that pass through float
// transforms where exact equality would be brittle.
void ExpectVector(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Builds a translation matrix inline so it can be passed as a world matrix to AddObject or
// Add3DObject.
D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

}  // namespace

// Slots 0 to 5 are auto-created children; the seventh slot takes collision objects, with
// childIndex -1 and autoCreate 0, so it has no child of its own.
TEST(FastCollisionResponse, DeclaresItsSlotsAndChildren) {
  ResponseScene scene;
  ASSERT_NE(scene.response, nullptr);
  EXPECT_STREQ(scene.response->GetChannelName(), "DX8 FastCollisionResponse");
  EXPECT_EQ(scene.response->GetChildCreationCount(), 6);
  struct Slot {
    const char* label;
    const char* type;
    int childIndex, autoCreate, extra3;
  } slots[] = {{"Movement Vector", "Value Vector", 0, 1, 1},   {"Collision Spheroid Radius", "Value Vector", 1, 1, 1},
               {"Movement Position", "Value Vector", 2, 1, 0}, {"Friction Coefficient", "Value", 3, 1, 0},
               {"Speed", "Value", 4, 1, 0},                    {"Vertical penalty force", "Value Vector", 5, 1, 0},
               {"Collision objects", "DX8 CollisionObject", -1, 0, 0}};
  // Seven positions: the six auto-created slots plus the collision-object slot.
  for (int position = 0; position < 7; ++position) {
    const ChildCreation* slot = scene.response->GetChildCreateType(position);
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot->label, slots[position].label);
    EXPECT_STREQ(slot->childType.name, slots[position].type);
    EXPECT_EQ(slot->childIndex, slots[position].childIndex);
    EXPECT_EQ(slot->autoCreate, slots[position].autoCreate);
    EXPECT_EQ(slot->extra3, slots[position].extra3);
    // Only the auto-created slots are guaranteed to have a child to fetch.
    if (position < 6) {
      EXPECT_NE(scene.response->GetChild(position), nullptr);
    }
  }
  EXPECT_EQ(scene.radius->GetVector(), D3DXVECTOR3(1, 1, 1));  // OneTimeInitialize
  EXPECT_NE(scene.response->companionObject, nullptr);
}

// The first evaluation adopts the position child and returns it unchanged. Movement is ignored,
// velocity stays zero and speed keeps -7, so nothing is written back on that step.
TEST(FastCollisionResponse, FirstEvaluationTakesThePositionAndWritesNothing) {
  ResponseScene scene;
  scene.position->SetVector({1, 2, 3});
  scene.movement->SetVector({5, 0, 0});
  scene.speed->SetValue(-7);
  EXPECT_EQ(scene.Step(), D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(scene.response->velocity, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(scene.position->GetVector(), D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(scene.speed->GetValue(), -7.0f);
}

// After two steps the position child holds (1,0,0), as the channel wrote it. Setting it to
// (10,5,0) from outside makes the next step return that value with zero velocity; the step after
// adds movement again, giving (11,5,0).
TEST(FastCollisionResponse, APositionChangedFromOutsideIsATeleport) {
  ResponseScene scene;
  scene.movement->SetVector({1, 0, 0});
  scene.Step();
  EXPECT_EQ(scene.Step(), D3DXVECTOR3(1, 0, 0));
  scene.position->SetVector({10, 5, 0});
  EXPECT_EQ(scene.Step(), D3DXVECTOR3(10, 5, 0));
  EXPECT_EQ(scene.response->velocity, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(scene.Step(), D3DXVECTOR3(11, 5, 0));  // and moves again
}

TEST(FastCollisionResponse, FrictionCarriesTheClampedShareOfTheLastVelocity) {
  struct Case {
    float friction;
    float thirdStep;
  } cases[] = {{0.0f, 1.0f}, {1.0f, 2.0f}, {-0.5f, 1.0f}, {7.0f, 2.0f}, {NAN, 1.0f}, {0.5f, 1.5f}};
  for (const Case& c : cases) {
    ResponseScene scene;
    scene.friction->SetValue(c.friction);
    scene.movement->SetVector({1, 0, 0});
    scene.Step();                                        // takes the position
    EXPECT_EQ(scene.Step().x, 1.0f) << c.friction;       // velocity was 0
    EXPECT_EQ(scene.Step().x, 1.0f + c.thirdStep) << c.friction;
  }
}

// Only the zero component is replaced by 1; the negative -3 is kept as given.
TEST(FastCollisionResponse, RadiusComponentsOfZeroBecomeOne) {
  ResponseScene scene;
  scene.radius->SetVector({0, 2, -3});
  scene.movement->SetVector({1, 0, 0});
  scene.Step();
  scene.Step();
  EXPECT_EQ(scene.response->radius, D3DXVECTOR3(1, 2, -3));
}

// An ellipsoid's shape does not depend on the signs of its radii: one with negative radii
// lands on the floor as its mirror image with positive ones does, and queries the same box,
// while the channel keeps the radii as given.
TEST(FastCollisionResponse, NegativeRadiiCollideByTheirMagnitudes) {
  // Each radius runs in two scenes, one as given and one with absolute values. Both start at y=5
  // above a floor at y=0 and move down 1 per frame with a small x drift.
  for (const D3DXVECTOR3 r : {D3DXVECTOR3(1, -2, 1), D3DXVECTOR3(-1, -2, -1), D3DXVECTOR3(-1, 2, 1)}) {
    SCOPED_TRACE(testing::Message() << "radius (" << r.x << ", " << r.y << ", " << r.z << ")");
    ResponseScene given, magnitudes;
    for (ResponseScene* s : {&given, &magnitudes}) {
      s->AddObject(Floor(-10, 10, -10, 10, 0));
      s->position->SetVector({0, 5, 0});
      s->movement->SetVector({0.1f, -1, 0});
      s->Step();
    }
    // The radius is set after the first step, which only takes the position.
    given.radius->SetVector(r);
    magnitudes.radius->SetVector({std::fabs(r.x), std::fabs(r.y), std::fabs(r.z)});
    D3DXVECTOR3 p;
    // Positions and query boxes must match frame by frame. After eight frames the body rests at y
    // = |ry| = 2 above the floor.
    for (int frame = 0; frame < 8; ++frame) {
      p = given.Step();
      ASSERT_EQ(p, magnitudes.Step()) << "frame " << frame;
      ASSERT_EQ(given.response->queryBoxMin, magnitudes.response->queryBoxMin);
      ASSERT_EQ(given.response->queryBoxMax, magnitudes.response->queryBoxMax);
    }
    EXPECT_NEAR(p.y, 2.0f, 1e-4f);
    EXPECT_EQ(given.response->radius, r);
  }
}

// GetVector called again without Step returns the earlier result. The changed movement and speed
// are not applied, and the speed and position children keep their values.
TEST(FastCollisionResponse, ASecondCallInTheSameFrameDoesNoWork) {
  ResponseScene scene;
  scene.movement->SetVector({1, 0, 0});
  scene.Step();
  const D3DXVECTOR3 first = scene.Step();
  scene.movement->SetVector({9, 9, 9});
  scene.speed->SetValue(-1);
  EXPECT_EQ(scene.response->GetVector(), first);
  EXPECT_EQ(scene.speed->GetValue(), -1.0f);
  EXPECT_EQ(scene.position->GetVector(), first);
}

// With no collision objects the full (3,0,4) is applied. Penalty is reset from (7,7,7) to zero,
// speed is the movement length sqrt(9+16)=5, and no polygons are gathered.
TEST(FastCollisionResponse, WithoutCollisionObjectsTheWholeMovementIsMade) {
  ResponseScene scene;
  scene.movement->SetVector({3, 0, 4});
  scene.penalty->SetVector({7, 7, 7});
  scene.Step();
  EXPECT_EQ(scene.Step(), D3DXVECTOR3(3, 0, 4));
  EXPECT_EQ(scene.penalty->GetVector(), D3DXVECTOR3(0, 0, 0));
  EXPECT_FLOAT_EQ(scene.speed->GetValue(), 5.0f);
  EXPECT_EQ(scene.position->GetVector(), D3DXVECTOR3(3, 0, 4));
  EXPECT_EQ(scene.response->collisionPolygons.GetCount(), 0u);
}

// Moving -5 from y=3 onto the floor with radius 1 stops the centre at y=1.
TEST(FastCollisionResponse, PenaltyForceIsTheCorrectionOfACollision) {
  ResponseScene scene;
  scene.AddObject(Floor(-10, 10, -10, 10, 0));
  scene.position->SetVector({0, 3, 0});
  scene.movement->SetVector({0, -5, 0});
  scene.Step();
  ExpectVector(scene.Step(), {0, 1, 0});
  // The solver leaves no velocity: the correction is minus the movement.
  ExpectVector(scene.penalty->GetVector(), {0, 5, 0});
  EXPECT_NEAR(scene.speed->GetValue(), 0.0f, 1e-6f);
}

// Counts 0 and -3 are stored as given and the position stays at (1,1,1), while speed still reports
// the movement length 5 and penalty is zero. The count must also survive saving and reloading.
TEST(FastCollisionResponse, ZeroAndNegativeLoopCountsAreKeptAndMakeNoIteration) {
  for (int count : {0, -3}) {
    const std::string path = testing::TempDir() + "loops" + std::to_string(count) + ".cvapp";
    {
      // The scene lives only inside this block, so it is destroyed before a separate engine loads
      // the saved file.
      ResponseScene scene;
      scene.response->SetSlideLoopCount(count);
      EXPECT_EQ(scene.response->GetSlideLoopCount(), count);
      scene.movement->SetVector({3, 0, 4});
      scene.position->SetVector({1, 1, 1});
      scene.Step();
      EXPECT_EQ(scene.Step(), D3DXVECTOR3(1, 1, 1));
      EXPECT_FLOAT_EQ(scene.speed->GetValue(), 5.0f);
      EXPECT_EQ(scene.penalty->GetVector(), D3DXVECTOR3(0, 0, 0));
      ASSERT_TRUE(scene.engine.SaveApplication(path.c_str()));
    }
    HxEngine engine;
    ASSERT_TRUE(engine.LoadApplication(path.c_str()));
    // Every channel in the loaded application whose type GUID is the response's type must report
    // the saved count.
    for (Hx_Channel* c : engine.GetChannels())
      if (c->GetChannelType().typeGuid == MakeGuid(type_guids::kFastCollisionResponse)) {
        EXPECT_EQ(static_cast<Kv_DX8_FastCollisionResponse*>(c)->GetSlideLoopCount(), count);
      }
  }
}

TEST(FastCollisionResponse, ATranslatedObjectIsQueriedInItsOwnSpace) {
  ResponseScene scene;
  const D3DXMATRIX world = Translation(100, 0, 50);
  scene.AddObject(Floor(-10, 10, -10, 10, 0), &world);
  scene.position->SetVector({100, 1.5f, 50});
  scene.movement->SetVector({0.5f, 0, 0});
  scene.Step();
  scene.Step();
  // World box: position -/+ (2 * 0.5) -/+ radius 1, minus the translation.
  ExpectVector(scene.response->queryBoxMin, {-2, -0.5f, -2});
  ExpectVector(scene.response->queryBoxMax, {2, 3.5f, 2});
  // The floor's two triangles are returned in world space: corners (-10,0,-10) and (10,0,10)
  // translate to (90,0,40) and (110,0,60).
  ASSERT_EQ(scene.response->collisionPolygons.GetCount(), 2u);
  ExpectVector(scene.response->collisionPolygons[0].vertices[0].position, {90, 0, 40});
  ExpectVector(scene.response->collisionPolygons[0].vertices[2].position, {110, 0, 60});
}

TEST(FastCollisionResponse, ARotatedObjectGetsTheBoundOfTheRotatedBox) {
  ResponseScene scene;
  D3DXMATRIX world;
  D3DXMatrixRotationY(&world, 3.14159265f / 4);
  scene.AddObject(Floor(-10, 10, -10, 10, 0), &world);
  scene.position->SetVector({0, 5, 0});
  scene.movement->SetVector({0.5f, 0, 0});
  // Radius 3 on z makes the local box non-square, with half-extents 1+1=2 on x and 1+3=4 on z, so
  // the rotation visibly widens both.
  scene.radius->SetVector({1, 1, 3});
  scene.Step();
  scene.Step();
  // Half-extents a = 2 (x) and b = 4 (z) become (a + b) / sqrt(2) on both; y stays 2.
  const float h = 6.0f / std::sqrt(2.0f);
  // y runs from 5-2 to 5+2, because a rotation about Y leaves that axis unchanged.
  ExpectVector(scene.response->queryBoxMin, {-h, 3, -h});
  ExpectVector(scene.response->queryBoxMax, {h, 7, h});
}

// Linking the same collision object into slot 6 a second time yields four polygons, two per link;
// gathering does not remove duplicates.
TEST(FastCollisionResponse, AnObjectLinkedTwiceGivesItsTrianglesTwice) {
  ResponseScene scene;
  auto* collision = scene.AddObject(Floor(-10, 10, -10, 10, 0));
  scene.engine.Link(scene.response, 6, collision);
  scene.position->SetVector({0, 1, 0});
  scene.movement->SetVector({0.1f, 0, 0});
  scene.Step();
  scene.Step();
  EXPECT_EQ(scene.response->collisionPolygons.GetCount(), 4u);
}

// Scaling y by 0 gives a singular world matrix. The object then adds no polygons and the body
// passes from y=0.5 down to -0.5 unobstructed.
TEST(FastCollisionResponse, AnObjectWithoutInverseContributesNothing) {
  ResponseScene scene;
  D3DXMATRIX flat;
  D3DXMatrixScaling(&flat, 1, 0, 1);
  scene.AddObject(Floor(-10, 10, -10, 10, 0), &flat);
  scene.position->SetVector({0, 0.5f, 0});
  scene.movement->SetVector({0, -1, 0});
  scene.Step();
  EXPECT_EQ(scene.Step(), D3DXVECTOR3(0, -0.5f, 0));
  EXPECT_EQ(scene.response->collisionPolygons.GetCount(), 0u);
}

TEST(FastCollisionResponse, MissingChildrenFallBackToDefinedValues) {
  ResponseScene scene;
  // Without friction, movement position or radius children.
  for (int child : {1, 2, 3}) scene.engine.DestroyChannel(scene.response->GetChild(child));
  scene.movement->SetVector({1, 0, 0});
  EXPECT_EQ(scene.Step(), D3DXVECTOR3(0, 0, 0));  // the first evaluation starts at the origin
  // With the radius child destroyed, the stored radius is (1,1,1), the same default the first test
  // sees.
  EXPECT_EQ(scene.response->radius, D3DXVECTOR3(1, 1, 1));
}

// The copy keeps the slide loop count but gets its own solver and no companion. Assignment also
// leaves the solvers distinct, so deleting the copy does not free the original's solver.
TEST(FastCollisionResponse, CopiesOwnTheirSolverAndNoCompanion) {
  ResponseScene scene;
  scene.response->SetSlideLoopCount(7);
  auto* copy = new Kv_DX8_FastCollisionResponse(*scene.response);
  EXPECT_EQ(copy->GetSlideLoopCount(), 7);
  EXPECT_NE(copy->collisionSolver, scene.response->collisionSolver);
  EXPECT_EQ(copy->companionObject, nullptr);
  *copy = *scene.response;
  EXPECT_NE(copy->collisionSolver, scene.response->collisionSolver);
  delete copy;  // frees only its own solver
}

// Runs readelf on the plugin and checks its dynamic section. It must name the first shared object
// and must not contain the second hex string anywhere.
TEST(FastCollisionResponse, PluginDoesNotLinkTheCollisionObjectLibrary) {
  HxEngine engine;
  const auto plugin = std::filesystem::path(engine.GetPluginFolder()) / (std::string(type_guids::kFastCollisionResponse) + ".so");
  const std::string command = "readelf -d '" + plugin.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  EXPECT_NE(output.find("93B5D04E-7A1C-4F28-B0E6-D42A8C1957F3.so"), std::string::npos) << output;
  EXPECT_EQ(output.find("7E1C95B3"), std::string::npos) << output;
}

// A floor object is linked under a channel created from the given GUID, and that channel goes into
// slot 6. Only one polygon is gathered, and its vertex (10,0,10) shows which triangle was kept.
TEST(FastCollisionResponse, APolygonWithoutRecordIsLeftOut) {
  ResponseScene scene;
  Kv_DX8_3DObject* object = scene.Add3DObject(Floor(-10, 10, -10, 10, 0));
  Hx_Channel* holey = scene.engine.CreateChannel(MakeGuid("0E5A7C11-2D3B-4C5D-8E6F-7A8B9C0D1E30"));
  ASSERT_NE(holey, nullptr);
  ASSERT_TRUE(scene.engine.Link(holey, 0, object));
  ASSERT_TRUE(scene.engine.Link(scene.response, 6, holey));
  scene.position->SetVector({0, 1, 0});
  scene.movement->SetVector({0.1f, 0, 0});
  scene.Step();
  scene.Step();
  ASSERT_EQ(scene.response->collisionPolygons.GetCount(), 1u);
  ExpectVector(scene.response->collisionPolygons[0].vertices[1].position, {10, 0, 10});  // the second triangle
}

// A collision object that makes the engine's other responses evaluate while it answers the box
// query: the gathering that asked must still read its own answer, not the nested one's.
TEST(FastCollisionResponse, AGatheringNestedInAnotherKeepsItsOwnList) {
  ResponseScene scene;
  Kv_DX8_3DObject* object = scene.Add3DObject(Floor(-10, 10, -10, 10, 0));
  Hx_Channel* nesting = scene.engine.CreateChannel(MakeGuid("0E5A7C11-2D3B-4C5D-8E6F-7A8B9C0D1E31"));
  ASSERT_NE(nesting, nullptr);
  ASSERT_TRUE(scene.engine.Link(nesting, 0, object));
  ASSERT_TRUE(scene.engine.Link(scene.response, 6, nesting));

  // The nested response: a collision object of its own, whose box query finds nothing.
  auto* inner = static_cast<Kv_DX8_FastCollisionResponse*>(
      scene.engine.CreateChannel(MakeGuid(type_guids::kFastCollisionResponse)));
  ASSERT_NE(inner, nullptr);
  const D3DXMATRIX far = Translation(0, -1000, 0);
  Kv_DX8_3DObject* farObject = scene.Add3DObject(Floor(-10, 10, -10, 10, 0), &far);
  Hx_Channel* farCollision = scene.engine.CreateChannel(MakeGuid(type_guids::kCollisionObject));
  ASSERT_TRUE(scene.engine.Link(farCollision, 0, farObject));
  ASSERT_TRUE(scene.engine.Link(inner, 6, farCollision));
  // The inner response's movement child is set to 0.1 on x, so its lastPosition moves to positive
  // x when it is evaluated.
  static_cast<Kv_VectorChannel*>(inner->GetChild(0))->SetVector({0.1f, 0, 0});

  scene.position->SetVector({0, 1.5f, 0});
  scene.movement->SetVector({0, -1, 0});
  // Moving -1 from y=1.5, the floor stops the body at y=1. On each later frame the outer response
  // must still hold both floor polygons, even though the inner response's own query near y=-1000
  // finds none.
  for (int frame = 0; frame < 4; ++frame) {
    const D3DXVECTOR3 p = scene.Step();
    if (frame == 0) continue;  // the first evaluation only takes the position
    ASSERT_EQ(scene.response->collisionPolygons.GetCount(), 2u) << "frame " << frame;
    ExpectVector(p, {0, 1, 0});
  }
  EXPECT_GT(inner->lastPosition.x, 0.0f);  // the nested one did move
}
