#pragma once
// The route over an imported level, planned with the collision objects' own answers: vertical
// segment queries down a grid of columns find the surfaces the ellipsoid could stand on (facing
// up, with headroom, ground under its rim and no wall within its reach), horizontal segments between neighbouring
// columns decide which of them it can walk between, and the route runs through the largest
// group of connected standing points, from a start above one of them to the point farthest
// away and on to the point farthest from there.

#include <string>
#include <vector>

#include "apps/level_geometry.h"
#include "collision_object/kv_dx8_collision_object.h"

struct GroundReport {
  int columns = 0;         // vertical queries down the grid
  int standingPoints = 0;  // surfaces the ellipsoid fits on
  int reachable = 0;       // standing points connected to the start
  float spacing = 0;       // between columns
};

// Sets level->start, route and arrive from the objects' answers (level->radius and walk as
// given). False with a reason when no surface of the level can carry the ellipsoid.
bool PlanGroundRoute(const std::vector<Kv_DX8_CollisionObject*>& objects, LevelDescription* level,
                     GroundReport* report, std::string* error);

// The nearest surface straight below point within depth, as the objects answer; false when
// there is none.
bool GroundBelow(const std::vector<Kv_DX8_CollisionObject*>& objects, const D3DXVECTOR3& point, float depth,
                 D3DXVECTOR3* ground);
