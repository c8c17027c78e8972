#pragma once
// The segment test's early rejections (SegmentTriangleHit with culling off: the determinant
// and barycentric checks) for several triangles at once. Every lane runs the same operations in
// the same order as the scalar test, so for finite inputs a lane's bit is set exactly when that
// test passes its rejections (a NaN may leave the bit set where the scalar test rejects: the
// bit is never cleared for a triangle the test could hit). Wider vectors are used when the
// processor has them; the answer never depends on the width.

#include <cstdint>

#include "platform/d3dx/d3dx8_math.h"

// Bit k set when triangle k, whose corners are corners[3 * numbers[k]] to
// corners[3 * numbers[k] + 2], survives the rejections for the segment from origin along dir.
// width (4, or a width SegmentCandidateWidth() allows) triangles are read; every number is
// below 200,000,000.
unsigned SegmentCandidates(int width, const D3DXVECTOR3* corners, const std::uint32_t* numbers,
                           const D3DXVECTOR3& origin, const D3DXVECTOR3& dir);

// The widest lane count this processor runs (16, 8 or 4), chosen once.
int SegmentCandidateWidth();
