// Gathering the collision mesh: the world-space triangles of every linked collision object
// near the swept ellipsoid.

#include <cstdint>
#include <memory>
#include <vector>

#include "fast_collision_response/child_interfaces.h"
#include "fast_collision_response/kv_dx8_fast_collision_response.h"
#include "host/hx_list.h"

using response_slots::kCollisionObjects;

namespace {

// The list of polygon numbers of one gathering, kept from frame to frame so that its storage
// is allocated once instead of growing anew each frame. A collision object may make another
// response evaluate while it answers, so each level of nesting on a thread has a list of its
// own; lists live as long as their thread.
class GatheringList {
 public:
  GatheringList() {
    if (Lists().size() <= Depth()) Lists().push_back(std::make_unique<Hx_List>());
    list_ = Lists()[Depth()++].get();
  }
  ~GatheringList() { --Depth(); }
  GatheringList(const GatheringList&) = delete;
  GatheringList& operator=(const GatheringList&) = delete;
  Hx_List& operator*() const { return *list_; }

 private:
  static std::vector<std::unique_ptr<Hx_List>>& Lists() {
    thread_local std::vector<std::unique_ptr<Hx_List>> lists;
    return lists;
  }
  static std::size_t& Depth() {
    thread_local std::size_t depth = 0;
    return depth;
  }
  Hx_List* list_;
};

}  // namespace

void Kv_DX8_FastCollisionResponse::CalculateCollisionList() {
  const int count = GetChildLinkPositionCount(kCollisionObjects);
  // Polygon numbers, stored as pointer-sized values: the list frees nothing.
  const GatheringList gathering;
  Hx_List& indices = *gathering;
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
