#pragma once
// The box query's cheap reject (BoxQueryShape::Rejects: the triangle's own box apart from the
// query box) for a run of a leaf's entries, without a branch per triangle. The three axes of
// one triangle go through one vector: its largest and smallest corner coordinates are taken in
// the order std::max and std::min take them and compared as Rejects compares them, so an
// entry's bit is clear exactly when Rejects is true for its triangle.

#include <cstdint>

#include "platform/d3dx/d3dx8_math.h"

// Bit k (k < count <= 32) set when numbers[k] is below size and the triangle whose corners are
// corners[3 * numbers[k]] to corners[3 * numbers[k] + 2] is not rejected by the query box
// from qmin to qmax.
unsigned BoxCandidates(const D3DXVECTOR3* corners, std::uint32_t size, const std::uint32_t* numbers,
                       int count, const D3DXVECTOR3& qmin, const D3DXVECTOR3& qmax);
