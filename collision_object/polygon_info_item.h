#pragma once
// One triangle of a collision object, in the object's own space. Other plug-ins read these
// records through the collision object's GetPolygonInfoItem, so the field order and types are
// an interface: never reorder them.

#include <cmath>
#include <cstdint>

#include "platform/d3dx/d3dx8_math.h"

struct PolygonInfoItem {
  D3DXVECTOR3 vertex0;
  D3DXVECTOR3 vertex1;
  D3DXVECTOR3 vertex2;
  std::uint16_t firstIndex = 0;  // first index-list position of the triangle, low 16 bits
  D3DXVECTOR3 edge0;             // vertex1 - vertex0
  D3DXVECTOR3 edge1;             // vertex2 - vertex0
  D3DXVECTOR3 normal;            // unit edge0 x edge1 (zero for a degenerate triangle)
  std::int32_t listIndex = 0;    // position in the owner's polygon list
};

// The unit normal of edge0 x edge1 for corners whose cross product overflows single
// precision, where normalising in float would give zero (or NaN) and culling would never
// reject the triangle; zero when the triangle is degenerate even in double.
inline D3DXVECTOR3 WideUnitNormal(const D3DXVECTOR3& v0, const D3DXVECTOR3& v1,
                                  const D3DXVECTOR3& v2) {
  const double e0[3] = {double(v1.x) - v0.x, double(v1.y) - v0.y, double(v1.z) - v0.z};
  const double e1[3] = {double(v2.x) - v0.x, double(v2.y) - v0.y, double(v2.z) - v0.z};
  const double n[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2],
                       e0[0] * e1[1] - e0[1] * e1[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 0.0) || !std::isfinite(length)) return D3DXVECTOR3(0, 0, 0);
  return D3DXVECTOR3(static_cast<float>(n[0] / length), static_cast<float>(n[1] / length),
                     static_cast<float>(n[2] / length));
}

// Fills the corners and what follows from them; the winding of v0, v1, v2 fixes the normal.
inline void SetPolygonCorners(PolygonInfoItem& polygon, const D3DXVECTOR3& v0,
                              const D3DXVECTOR3& v1, const D3DXVECTOR3& v2) {
  polygon.vertex0 = v0;
  polygon.vertex1 = v1;
  polygon.vertex2 = v2;
  polygon.edge0 = v1 - v0;
  polygon.edge1 = v2 - v0;
  D3DXVECTOR3 cross;
  D3DXVec3Cross(&cross, &polygon.edge0, &polygon.edge1);
  D3DXVec3Normalize(&polygon.normal, &cross);
  const D3DXVECTOR3& n = polygon.normal;
  const bool finite = std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z);
  const bool zero = n.x == 0.0f && n.y == 0.0f && n.z == 0.0f;
  const bool crossZero = cross.x == 0.0f && cross.y == 0.0f && cross.z == 0.0f;
  if (!finite || (zero && !crossZero)) polygon.normal = WideUnitNormal(v0, v1, v2);
}
