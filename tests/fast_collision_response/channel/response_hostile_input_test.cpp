// Inputs a host may hand the channel that its ordinary frames never see: non-finite values, a
// hostile slide loop count, a collision object whose 3D object went away, failing savers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "fast_collision_response/collision_solver.h"
#include "frame/finite_values.h"
#include "host/file_loader.h"
#include "host/file_saver.h"
#include "response_scene.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The inside of the cube [-h, h]^3, every face facing inwards.
std::vector<Triangle> ClosedRoom(float h) {
  std::vector<Triangle> room;
  const auto quad = [&](D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c, D3DXVECTOR3 d) {
    room.push_back({a, b, c});
    room.push_back({a, c, d});
  };
  quad({-h, -h, -h}, {-h, -h, h}, {h, -h, h}, {h, -h, -h});
  quad({-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h});
  quad({-h, -h, -h}, {-h, h, -h}, {-h, h, h}, {-h, -h, h});
  quad({h, -h, -h}, {h, -h, h}, {h, h, h}, {h, h, -h});
  quad({-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h});
  quad({-h, -h, h}, {-h, h, h}, {h, h, h}, {h, -h, h});
  return room;
}

struct BadFrame {
  const char* what;
  D3DXVECTOR3 movement, position, radius;
};

// One bad frame after a moving one: the ellipsoid stays, no velocity survives it, the frame
// reports no movement, and the next good frame moves as from rest. Values that are finite in
// the world may overflow in the solver's unit-sphere space, where the ellipsoid would
// otherwise pass through the floor.
TEST(FastCollisionResponseHostileInput, ANonFiniteFrameHoldsTheEllipsoidAndCarriesNothing) {
  const D3DXVECTOR3 start(1, 2, 0), step(0.5f, 0, 0), here(1.5f, 2, 0);
  const BadFrame cases[] = {
      {"NaN movement", {kNaN, 0, 0}, here, {1, 1, 1}},
      {"infinite movement", {kInf, 0, 0}, here, {1, 1, 1}},
      {"overflowing movement", {3e38f, 3e38f, 0}, here, {1, 1, 1}},
      {"NaN position", step, {kNaN, 2, 0}, {1, 1, 1}},
      {"infinite position", step, {1.5f, -kInf, 0}, {1, 1, 1}},
      {"infinite radius", step, here, {1, kInf, 1}},
      {"fall whose length overflows once scaled", {0, -1e19f, 0}, here, {0.5f, 0.5f, 0.5f}},
      {"fall that overflows once scaled", {0, -5e18f, 0}, here, {1e-20f, 1e-20f, 1e-20f}},
      {"floor that overflows once scaled", {0, -12, 0}, here, {1e-18f, 1e-18f, 1e-18f}},
  };
  for (const BadFrame& c : cases) {
    SCOPED_TRACE(c.what);
    ResponseScene scene;
    scene.AddObject(ClosedRoom(10));
    scene.friction->SetValue(1);
    scene.position->SetVector(start);
    scene.movement->SetVector(step);
    scene.Step();
    ASSERT_EQ(scene.Step(), here);
    ASSERT_EQ(scene.response->velocity, step);

    scene.movement->SetVector(c.movement);
    scene.position->SetVector(c.position);
    scene.radius->SetVector(c.radius);
    scene.speed->SetValue(-1);
    scene.penalty->SetVector({-1, -1, -1});
    EXPECT_EQ(scene.Step(), here);
    EXPECT_EQ(scene.response->velocity, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(scene.speed->GetValue(), 0.0f);
    EXPECT_EQ(scene.penalty->GetVector(), D3DXVECTOR3(0, 0, 0));

    // Clean inputs again: one step of the movement alone, nothing carried over.
    scene.movement->SetVector(step);
    scene.position->SetVector(here);
    scene.radius->SetVector({1, 1, 1});
    EXPECT_EQ(scene.Step(), D3DXVECTOR3(2, 2, 0));
    EXPECT_EQ(scene.response->velocity, step);
  }
}

// Seeded random frames in a closed room, a few of them with non-finite inputs: the ellipsoid
// never leaves the room, its position and velocity stay finite, and it keeps moving.
TEST(FastCollisionResponseHostileInput, RandomFramesInAClosedRoomNeverEscape) {
  constexpr float h = 5;
  ResponseScene scene;
  scene.AddObject(ClosedRoom(h));
  std::mt19937 rng(20261212);
  std::uniform_real_distribution<float> move(-4, 4), share(0, 1), size(0.3f, 1.5f);
  std::uniform_int_distribution<int> pick(0, 49);
  const float poison[] = {kNaN, kInf, -kInf, 3e38f};
  scene.position->SetVector({0, 0, 0});
  scene.Step();
  int held = 0, moved = 0;
  for (int frame = 0; frame < 20000; ++frame) {
    D3DXVECTOR3 movement(move(rng), move(rng), move(rng));
    const float r = size(rng);
    D3DXVECTOR3 radius(r, r, r);
    const int bad = pick(rng);
    if (bad == 0) movement.y = poison[frame % 4];
    if (bad == 1) radius.z = kInf;
    scene.movement->SetVector(movement);
    scene.radius->SetVector(radius);
    scene.friction->SetValue(share(rng));
    const D3DXVECTOR3 before = scene.response->lastPosition;
    const D3DXVECTOR3 p = scene.Step();
    ASSERT_TRUE(IsFinite(p) && IsFinite(scene.response->velocity)) << "frame " << frame;
    ASSERT_TRUE(std::fabs(p.x) < h && std::fabs(p.y) < h && std::fabs(p.z) < h)
        << "frame " << frame << ": (" << p.x << ", " << p.y << ", " << p.z << ")";
    if (bad <= 1) {
      ASSERT_EQ(p, before) << "frame " << frame;
      ++held;
    } else if (!(p == before)) {
      ++moved;
    }
  }
  // The draw holds some frames and leaves most of the others free to move.
  EXPECT_GT(held, 400);
  EXPECT_GT(moved, 15000);
}

// A count that would stall the host: the solver makes at most kMaxSlideLoopCount passes, the
// channel keeps and saves the count it was given.
TEST(FastCollisionResponseHostileInput, TheSolverUsesABoundedSlideLoopCount) {
  ResponseScene scene;
  // A wedge of two walls the sphere is pushed into: every pass finds the crease again.
  auto walls = WallFacingMinusX(2, -10, 10, -10, 10);
  const auto other = WallFacingMinusZ(2, -10, 10, -10, 10);
  walls.insert(walls.end(), other.begin(), other.end());
  scene.AddObject(walls);
  scene.response->SetSlideLoopCount(8355840);
  scene.position->SetVector({0, 0, 0});
  scene.movement->SetVector({3, 0, 3});
  scene.Step();
  for (int frame = 0; frame < 3; ++frame) {
    const D3DXVECTOR3 p = scene.Step();
    EXPECT_TRUE(IsFinite(p));
    EXPECT_EQ(scene.response->collisionSolver->GetLastPassCount(), kMaxSlideLoopCount);
  }
  EXPECT_EQ(scene.response->GetSlideLoopCount(), 8355840);

  // The bound does not cut a count below it short: the same wedge with 80 and with 64 passes.
  ResponseScene bounded, exact;
  for (ResponseScene* s : {&bounded, &exact}) {
    s->AddObject(walls);
    s->position->SetVector({0, 0, 0});
    s->movement->SetVector({3, 0, 3});
    s->Step();
  }
  bounded.response->SetSlideLoopCount(kMaxSlideLoopCount + 16);
  exact.response->SetSlideLoopCount(kMaxSlideLoopCount);
  EXPECT_EQ(bounded.Step(), exact.Step());
}

// The floor's 3D object is placed 100 units up; the ellipsoid falls near the origin. Once the
// 3D object is gone, its collision object must not answer with the floor at the origin, where
// an identity world would put the old triangles.
TEST(FastCollisionResponseHostileInput, AFloorWhose3DObjectWentAwayIsGone) {
  for (bool destroy : {true, false}) {
    SCOPED_TRACE(destroy ? "3D object destroyed" : "3D object unlinked");
    ResponseScene scene;
    D3DXMATRIX up;
    D3DXMatrixTranslation(&up, 0, 100, 0);
    Kv_DX8_CollisionObject* floor = scene.AddObject(Floor(-10, 10, -10, 10, 0), &up);
    Hx_Channel* object = floor->GetChild(0);
    scene.position->SetVector({0, 1.5f, 0});
    scene.movement->SetVector({0, -1, 0});
    scene.Step();
    EXPECT_EQ(scene.Step(), D3DXVECTOR3(0, 0.5f, 0));  // the floor is far above

    if (destroy)
      scene.engine.DestroyChannel(object);
    else
      floor->DetachChild(object);
    EXPECT_EQ(scene.Step(), D3DXVECTOR3(0, -0.5f, 0));
    EXPECT_EQ(scene.response->collisionPolygons.GetCount(), 0u);
    EXPECT_FALSE(floor->GetIfValidTree());
  }
}

// The saver fails after the base's data: the slide loop count is not saved, and that is said.
TEST(FastCollisionResponsePersistence, SaveFailsWhenTheSaverFails) {
  ResponseScene scene;
  HxFileSaver base;
  ASSERT_TRUE(scene.response->Hx_Channel::SaveChannel(base));
  const auto baseSize = static_cast<unsigned long>(base.GetData().size());

  HxFileSaver failing;
  failing.SetByteLimit(baseSize + 1);
  EXPECT_FALSE(scene.response->SaveChannel(failing));

  HxFileSaver none;
  none.SetByteLimit(0);
  EXPECT_FALSE(scene.response->SaveChannel(none));
  EXPECT_TRUE(none.GetData().empty());  // the base failed first: nothing of ours follows
}

TEST(FastCollisionResponsePersistence, DataWithoutItsTagKeepTheCount) {
  ResponseScene scene;
  scene.response->SetSlideLoopCount(9);
  HxFileSaver saver;
  ASSERT_TRUE(scene.response->Hx_Channel::SaveChannel(saver));
  ASSERT_TRUE(saver.SaveTag("COTD") && saver.SaveBlockSize(4));
  const std::int32_t other = 3;
  ASSERT_TRUE(saver.SaveDataToFile(&other, 4));
  HxFileLoader loader(saver.GetData());
  EXPECT_TRUE(scene.response->LoadChannel(loader, nullptr));
  EXPECT_EQ(scene.response->GetSlideLoopCount(), 9);

  const std::uint8_t garbage[] = {0xde, 0xad};
  HxFileLoader corrupt(garbage, sizeof garbage);
  EXPECT_FALSE(scene.response->LoadChannel(corrupt, nullptr));
  EXPECT_EQ(scene.response->GetSlideLoopCount(), 9);
}

}  // namespace
