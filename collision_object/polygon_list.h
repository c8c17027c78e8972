#pragma once
// The polygon list: the linked object's triangles read into PolygonInfoItem records in the
// mesh's own space (Kv_DX8_CollisionObject::BuildPolygonList, in polygon_list.cpp), and the
// box around their corners that the tree is built in. Each record's derived fields are filled
// by SetPolygonCorners.

#include <initializer_list>

#include "collision_object/polygon_info_item.h"

// Widens [boxMin, boxMax] over the polygon's corners; the first polygon sets both to its third
// corner before widening, as the polygon list does.
inline void WidenPolygonBox(const PolygonInfoItem& polygon, bool first, D3DXVECTOR3& boxMin,
                            D3DXVECTOR3& boxMax) {
  if (first) boxMin = boxMax = polygon.vertex2;
  for (const D3DXVECTOR3* corner : {&polygon.vertex0, &polygon.vertex1, &polygon.vertex2}) {
    for (int i = 0; i < 3; ++i) {
      if ((*corner)[i] < boxMin[i]) boxMin[i] = (*corner)[i];
      if ((*corner)[i] > boxMax[i]) boxMax[i] = (*corner)[i];
    }
  }
}
