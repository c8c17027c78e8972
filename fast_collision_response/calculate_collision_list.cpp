// Gathering the collision mesh: the world-space triangles of every linked collision object
// near the swept ellipsoid.

#include <cstdint>

#include "fast_collision_response/child_interfaces.h"
#include "fast_collision_response/kv_dx8_fast_collision_response.h"
#include "host/hx_list.h"

using response_slots::kCollisionObjects;

void Kv_DX8_FastCollisionResponse::CalculateCollisionList() {
  const int count = GetChildLinkPositionCount(kCollisionObjects);
  // Polygon numbers, stored as pointer-sized values: the list frees nothing. Kept from frame
  // to frame (one per thread, as every channel runs on the host's thread), so its storage is
  // allocated once instead of growing anew each frame.
  thread_local Hx_List indices;
  collisionPolygons.Clear();  // keeps the array's storage

  CollisionPolygonItem polygon;
  for (int i = 0; i < count; ++i) {
    // Reached through its virtual table only: this library does not link the collision
    // object's.
    auto* object = static_cast<CollisionObjectChildInterface*>(GetChildFromLinkPosition(kCollisionObjects, i));
    if (!object) continue;
    objectWorld = object->GetObjectWorld();
    CalculateSphereBounds();
    indices.ReleaseItems();
    object->AddBoxCollisionPolygonsToList(&indices, &queryBoxMin, &queryBoxMax);
    for (int j = 0; j < indices.GetItemCount(); ++j) {
      const auto number = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(indices.GetItem(j)));
      const PolygonInfoItem* info = object->GetPolygonInfoItem(number);
      if (!info) continue;
      polygon.vertices.clear();
      for (const D3DXVECTOR3* corner : {&info->vertex0, &info->vertex1, &info->vertex2}) {
        CollisionVertex vertex;
        D3DXVec3TransformCoord(&vertex.position, corner, &objectWorld);
        polygon.vertices.push_back(vertex);
      }
      collisionPolygons.Append(polygon);
    }
  }
}
