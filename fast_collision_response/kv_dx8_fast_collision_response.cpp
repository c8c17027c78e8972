#include "fast_collision_response/kv_dx8_fast_collision_response.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fast_collision_response/child_interfaces.h"
#include "fast_collision_response/collision_plane.h"
#include "fast_collision_response/collision_solver.h"
#include "fast_collision_response/vector_ops.h"
#include "frame/finite_values.h"
#include "frame/plugin_frame.h"
#include "frame/tagged_blocks.h"
#include "frame/type_guids.h"
#include "host/hx_engine.h"

CORVANE_PLUGIN_ENTRY(Kv_DX8_FastCollisionResponse, "DX8 FastCollisionResponse",
                     type_guids::kFastCollisionResponse, type_guids::kValueVector, 0)

using namespace response_slots;

namespace {

// Comparison in which a NaN on either side counts as equal.
bool Differs(float a, float b) { return a < b || a > b; }

// Writes what a frame did into the "Speed" and "Vertical penalty force" children.
void Report(Kv_DX8_FastCollisionResponse& channel, const D3DXVECTOR3& velocity, const D3DXVECTOR3& penalty) {
  if (auto* penaltyChild = static_cast<Kv_VectorChannel*>(channel.GetChild(kVerticalPenaltyForce)))
    penaltyChild->SetVector(penalty);
  if (auto* speedChild = static_cast<ValueChildInterface*>(channel.GetChild(kSpeed)))
    speedChild->SetValue(std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z));
}

// A frame that cannot be computed: the ellipsoid stays where it is, no velocity is carried into
// the next frame, and the frame reports what it did: no movement and no correction.
D3DXVECTOR3 HoldStill(Kv_DX8_FastCollisionResponse& channel) {
  channel.velocity = {0, 0, 0};
  Report(channel, channel.velocity, {0, 0, 0});
  return channel.lastPosition;
}

bool IsExactIdentity(const D3DXMATRIX& m) {
  static constexpr float kOne = 1.0f;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (r == c) {
        if (std::memcmp(&m.m[r][c], &kOne, sizeof kOne) != 0) return false;
      } else if (m.m[r][c] != 0.0f) {  // -0 passes
        return false;
      }
    }
  }
  return true;
}

}  // namespace

Kv_DX8_FastCollisionResponse::Kv_DX8_FastCollisionResponse()
    : companionObject(nullptr), initialised(false), collisionSolver(nullptr), slideLoopCount(4) {
  SetChannelName("DX8 FastCollisionResponse");
  SetChildCreationCount(6);
  SetChildCreateType(MakeChildCreation("Value Vector", type_guids::kValueVector, 0, true, 1, "Movement Vector"), 0);
  SetChildCreateType(MakeChildCreation("Value Vector", type_guids::kValueVector, 1, true, 1, "Collision Spheroid Radius"), 1);
  SetChildCreateType(MakeChildCreation("Value Vector", type_guids::kValueVector, 2, true, 0, "Movement Position"), 2);
  SetChildCreateType(MakeChildCreation("Value", type_guids::kValue, 3, true, 0, "Friction Coefficient"), 3);
  SetChildCreateType(MakeChildCreation("Value", type_guids::kValue, 4, true, 0, "Speed"), 4);
  SetChildCreateType(MakeChildCreation("Value Vector", type_guids::kValueVector, 5, true, 0, "Vertical penalty force"), 5);
  SetChildCreateType(MakeChildCreation("DX8 CollisionObject", type_guids::kCollisionObject, -1, false, 0, "Collision objects"),
                     kCollisionObjects);
  lastPosition = {0, 0, 0};
  targetPosition = {0, 0, 0};
  if (engine) companionObject = engine->CreateObjectByGuid(MakeGuid(type_guids::kFastCollisionResponseCompanion), 0, 0);
  velocity = {0, 0, 0};
  initialised = false;
  // The companion is already ours: a solver that cannot be had must not leak it.
  try {
    collisionSolver = new CollisionSolver;
  } catch (...) {
    delete companionObject;
    throw;
  }
  slideLoopCount = 4;
  movement = {0, 0, 0};
  position = {0, 0, 0};  // used when there is no "Movement Position" at the first evaluation
  radius = {1, 1, 1};
  D3DXMatrixIdentity(&objectWorld);
}

Kv_DX8_FastCollisionResponse::~Kv_DX8_FastCollisionResponse() {
  delete companionObject;
  delete collisionSolver;
}

Kv_DX8_FastCollisionResponse::Kv_DX8_FastCollisionResponse(const Kv_DX8_FastCollisionResponse& other)
    : Kv_VectorChannel(other), companionObject(nullptr), collisionSolver(new CollisionSolver) {
  try {
    *this = other;
  } catch (...) {
    delete collisionSolver;
    throw;
  }
}

Kv_DX8_FastCollisionResponse& Kv_DX8_FastCollisionResponse::operator=(const Kv_DX8_FastCollisionResponse& other) {
  if (this == &other) return *this;
  Kv_VectorChannel::operator=(other);
  lastPosition = other.lastPosition;
  targetPosition = other.targetPosition;
  velocity = other.velocity;
  initialised = other.initialised;  // companionObject and collisionSolver stay this object's
  queryBoxMax = other.queryBoxMax;
  queryBoxMin = other.queryBoxMin;
  movement = other.movement;
  position = other.position;
  radius = other.radius;
  objectWorld = other.objectWorld;
  collisionPolygons = other.collisionPolygons;
  slideLoopCount = other.slideLoopCount;
  return *this;
}

void Kv_DX8_FastCollisionResponse::CallChannel() { GetVector(); }

void Kv_DX8_FastCollisionResponse::OneTimeInitialize() {
  if (auto* radiusChild = static_cast<Kv_VectorChannel*>(GetChild(kSpheroidRadius)))
    radiusChild->SetVector({1, 1, 1});
}

void Kv_DX8_FastCollisionResponse::DoDependencyInit(Hx_List* list) {
  AddChannelGuidDepend(MakeGuid(type_guids::kValueVector), list);
  AddChannelGuidDepend(MakeGuid(type_guids::kFastCollisionResponseCompanion), list);
}

bool Kv_DX8_FastCollisionResponse::SaveChannel(HxFileSaver& saver) {
  if (!Hx_Channel::SaveChannel(saver)) return false;
  // A failing saver is reported, not taken for a saved slide loop count.
  return tagged_blocks::SaveValue(saver, "COSC", slideLoopCount);
}

bool Kv_DX8_FastCollisionResponse::LoadChannel(HxFileLoader& loader, Hx_ChannelGroup* group) {
  if (!Hx_Channel::LoadChannel(loader, group)) return false;
  tagged_blocks::LoadValue(loader, "COSC", slideLoopCount);
  return true;
}

void Kv_DX8_FastCollisionResponse::SetSlideLoopCount(int count) { slideLoopCount = count; }
int Kv_DX8_FastCollisionResponse::GetSlideLoopCount() { return slideLoopCount; }

D3DXVECTOR3 Kv_DX8_FastCollisionResponse::GetVector() {
  if (!CheckRenderCount()) return lastPosition;

  float friction = 0.0f;
  if (auto* frictionChild = static_cast<ValueChildInterface*>(GetChild(kFrictionCoefficient)))
    friction = frictionChild->GetValue();
  if (friction < 0.0f || std::isnan(friction))
    friction = 0.0f;
  else if (friction > 1.0f)
    friction = 1.0f;

  if (auto* movementChild = static_cast<Kv_VectorChannel*>(GetChild(kMovementVector)))
    movement = movementChild->GetVector();
  auto* positionChild = static_cast<Kv_VectorChannel*>(GetChild(kMovementPosition));
  if (positionChild) position = positionChild->GetVector();
  // Neither a start at nor a teleport to a non-finite position: the ellipsoid stays.
  if (!IsFinite(position)) return HoldStill(*this);

  if (Differs(position.x, lastPosition.x) || Differs(position.y, lastPosition.y) ||
      Differs(position.z, lastPosition.z) || !initialised) {
    initialised = true;
    lastPosition = position;
    velocity = {0, 0, 0};
    return position;
  }

  movement.x = movement.x + friction * velocity.x;
  movement.y = movement.y + friction * velocity.y;
  movement.z = movement.z + friction * velocity.z;

  if (auto* radiusChild = static_cast<Kv_VectorChannel*>(GetChild(kSpheroidRadius))) {
    radius = radiusChild->GetVector();
    for (int i = 0; i < 3; ++i)
      if (!Differs(radius[i], 0.0f)) radius[i] = 1.0f;  // 0 or NaN
  } else {
    radius = {1, 1, 1};
  }
  // One bad input would otherwise poison the carried velocity for good (0 x NaN is NaN) or
  // carry the ellipsoid through every wall to infinity.
  const float movementSquared =
      movement.x * movement.x + movement.y * movement.y + movement.z * movement.z;
  if (!std::isfinite(movementSquared) || !IsFinite(radius)) return HoldStill(*this);

  CalculateCollision();
  if (positionChild) positionChild->SetVector(targetPosition);
  lastPosition = targetPosition;
  return targetPosition;
}


void Kv_DX8_FastCollisionResponse::CalculateCollision() {
  CalculateCollisionList();
  const CollisionPlane ray(lastPosition, movement);
  // An ellipsoid's shape does not depend on the signs of its radii: a negative one would
  // mirror the solver's space and turn every polygon's back to the sphere.
  D3DXVECTOR3 size = radius;
  AbsVec(size);
  D3DXVECTOR3 outPosition, outVelocity;
  bool collided = false;
  collisionSolver->CollideAndSlide(outPosition, size, collisionPolygons, ray, outVelocity, collided,
                                   std::min(slideLoopCount, kMaxSlideLoopCount));
  // Decided before anything is reported, so that a held frame reports what it did.
  if (!collisionSolver->GetIfLastRunFinite() || !IsFinite(outPosition) || !IsFinite(outVelocity)) {
    targetPosition = lastPosition;
    HoldStill(*this);
    return;
  }
  D3DXVECTOR3 penalty(0, 0, 0);
  if (collided) {
    velocity = outVelocity;
    penalty = velocity - movement;
  } else {
    velocity = movement;
  }
  Report(*this, velocity, penalty);
  targetPosition = outPosition;
}

void Kv_DX8_FastCollisionResponse::CalculateSphereBounds() {
  const float e = 2.0f * std::sqrt(movement.x * movement.x + movement.y * movement.y + movement.z * movement.z);
  D3DXVECTOR3 size = radius;
  AbsVec(size);
  for (int i = 0; i < 3; ++i) {
    queryBoxMin[i] = (position[i] - e) - size[i];
    queryBoxMax[i] = (position[i] + e) + size[i];
  }
  if (IsExactIdentity(objectWorld)) return;

  D3DXMATRIX inverse;
  if (!D3DXMatrixInverse(&inverse, nullptr, &objectWorld)) {
    queryBoxMin = {INFINITY, INFINITY, INFINITY};
    queryBoxMax = {-INFINITY, -INFINITY, -INFINITY};
    return;
  }
  D3DXVECTOR3 low(INFINITY, INFINITY, INFINITY), high(-INFINITY, -INFINITY, -INFINITY);
  for (int corner = 0; corner < 8; ++corner) {
    const D3DXVECTOR3 p((corner & 1) ? queryBoxMax.x : queryBoxMin.x, (corner & 2) ? queryBoxMax.y : queryBoxMin.y,
                        (corner & 4) ? queryBoxMax.z : queryBoxMin.z);
    D3DXVECTOR3 local;
    D3DXVec3TransformCoord(&local, &p, &inverse);
    for (int i = 0; i < 3; ++i) {
      if (local[i] < low[i]) low[i] = local[i];
      if (local[i] > high[i]) high[i] = local[i];
    }
  }
  queryBoxMin = low;
  queryBoxMax = high;
}

void Kv_DX8_FastCollisionResponse::AbsVec(D3DXVECTOR3& vector) { vector = fcr::Abs(vector); }
