// Reading the linked object's triangle-list meshes into the polygon list.

#include <cstdint>
#include <new>

#include "collision_object/kv_dx8_collision_object.h"
#include "collision_object/linked_object_view.h"
#include "collision_object/polygon_list.h"

// Returns false only when there is no linked object; when no triangle is read, boxMin, boxMax and
// referencePoint keep the values they had before the call.
bool Kv_DX8_CollisionObject::BuildPolygonList(D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax) {
  geometryStamp = 0;
  bool first = true;
  Object3DView* object = LinkedObject();
  if (!object) return false;
  for (int i = 0; i < object->GetSubObjectCount(); ++i) {
    auto* subObject = static_cast<SubObjectView*>(object->GetSubObject(i));
    if (!subObject || !subObject->GetIfEnabled()) continue;
    auto* mesh = static_cast<MeshView*>(subObject->GetChild(0));
    if (!mesh) continue;
    mesh->PrepareMesh();
    // The stamp is added before the primitive check, so meshes of other primitive types still
    // count towards it.
    geometryStamp += mesh->GetTimeStamp();
    if (mesh->GetPrimitiveType() != kTriangleListPrimitive) continue;
    // Whole triangles only: a trailing one or two indices are not read.
    for (int k = 0; k + 2 < mesh->GetIndexCount(); k += 3) {
      // A failed allocation skips that triangle rather than ending the build.
      auto* polygon = new (std::nothrow) PolygonInfoItem;
      if (!polygon) continue;
      // Only the low 16 bits are kept: position 65538 is stored as 2.
      polygon->firstIndex = static_cast<std::uint16_t>(k);
      const D3DXVECTOR3 v0 = mesh->GetVertexPosition(mesh->GetIndex(k));
      const D3DXVECTOR3 v1 = mesh->GetVertexPosition(mesh->GetIndex(k + 1));
      const D3DXVECTOR3 v2 = mesh->GetVertexPosition(mesh->GetIndex(k + 2));
      SetPolygonCorners(*polygon, v0, v1, v2);
      polygon->listIndex = polygons.AddItem(polygon);
      // The first triangle's third corner, the same point WidenPolygonBox seeds the box with.
      if (first) referencePoint = polygon->vertex2;
      WidenPolygonBox(*polygon, first, *boxMin, *boxMax);
      first = false;
    }
  }
  return true;
}
