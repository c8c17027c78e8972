#pragma once
// Whether every component of a vector or plane is a finite number: the plug-ins refuse or hold
// on anything else before it can reach their geometry.

#include <cmath>

#include "platform/d3dx/d3dx8_math.h"

inline bool IsFinite(const D3DXVECTOR3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool IsFinite(const D3DXPLANE& p) {
  return std::isfinite(p.a) && std::isfinite(p.b) && std::isfinite(p.c) && std::isfinite(p.d);
}
