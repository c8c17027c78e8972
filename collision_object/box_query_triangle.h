#pragma once
// What a box query does with one triangle of a leaf: the cheap reject by the triangle's own box,
// then the triangle/box overlap test on the query box's centre and half sizes. The descent and
// the channel's index both use these, so they cannot drift apart.
//
// For a finite box whose half sizes overflow in float (a box spanning [-FLT_MAX, FLT_MAX]), or
// for huge coordinates where any step of the float overlap test overflows, the float answer
// would be read from infinities and NaNs; such a triangle is tested in double precision, which
// cannot overflow for finite floats, so the box answers as it means. Everywhere else the float
// test runs as it is, bit for bit.

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include "collision_object/corner_lanes.h"
#endif

#include "collision_object/tri_box_overlap.h"
#include "frame/finite_values.h"
#include "platform/d3dx/d3dx8_math.h"

class BoxQueryShape {
 public:
  // qmin and qmax are finite (the queries refuse other boxes).
  BoxQueryShape(const D3DXVECTOR3& qmin, const D3DXVECTOR3& qmax) : min(qmin), max(qmax) {
    const D3DXVECTOR3 h = (qmax - qmin) * 0.5f;
    const D3DXVECTOR3 c = qmin + h;
    bool finite = true;
    for (int i = 0; i < 3; ++i) {
      half[i] = h[i];
      centre[i] = c[i];
      finite = finite && std::isfinite(h[i]) && std::isfinite(c[i]);
    }
    floatOverflows_ = !finite;
#if defined(__x86_64__)
    centre4_ = _mm_setr_ps(centre[0], centre[1], centre[2], 0.0f);
    half4_ = _mm_setr_ps(half[0], half[1], half[2], 0.0f);
#endif
    small_ = finite && Small(qmin) && Small(qmax);
  }

  // True when the triangle's own box lies apart from the query box, tested in this order:
  // x and z first, as level geometry spreads mostly horizontally.
  bool Rejects(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) const {
    return std::max({a.x, b.x, c.x}) < min.x || std::max({a.z, b.z, c.z}) < min.z ||
           std::min({a.x, b.x, c.x}) > max.x || std::min({a.z, b.z, c.z}) > max.z ||
           std::max({a.y, b.y, c.y}) < min.y || std::min({a.y, b.y, c.y}) > max.y;
  }

  // Whether the triangle and the box overlap. overlap(centre, half, verts) is the float test
  // (possibly the owner's own override), returning 1 for an overlap. cornersSmall: the caller
  // knows every corner lies within kNoOverflowRange.
  template <class Overlap>
  bool Overlaps(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                Overlap&& overlap, bool cornersSmall = false) const {
    float verts[3][3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}};
    if (!floatOverflows_ &&
        ((small_ && (cornersSmall || (Small(a) && Small(b) && Small(c)))) ||
         !FloatTestOverflows(verts)))
      return overlap(const_cast<float*>(centre), const_cast<float*>(half), verts) == 1;
    return InDouble(a, b, c);
  }

  // True only where Overlaps with the shared float test answers true: the box lies within
  // kNoOverflowRange, cornersSmall holds, and every corner of `corners` (three in a row) taken
  // about the centre, as the test takes it, lies within the half sizes. Rounding to nearest is
  // monotone and keeps signs, so each separating-axis projection the test computes is then at
  // most its radius, and the plane test's sums over the box's far corners bracket its sum over
  // the first corner: the test cannot find a separating axis. Cheaper than the test for
  // triangles inside a large box.
  bool SurelyOverlaps(const D3DXVECTOR3* corners, bool cornersSmall) const {
    if (floatOverflows_ || !small_ || !cornersSmall) return false;
#if defined(__x86_64__)
    const auto [a, b, c] = LoadCornerLanes(&corners[0].x);
    const __m128 sign = _mm_set1_ps(-0.0f);
    auto within = [&](__m128 v) {
      return _mm_cmple_ps(_mm_andnot_ps(sign, _mm_sub_ps(v, centre4_)), half4_);
    };
    const __m128 all = _mm_and_ps(_mm_and_ps(within(a), within(b)), within(c));
    return (_mm_movemask_ps(all) & 7) == 7;
#else
    bool inside = true;
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) inside &= std::fabs(corners[k][i] - centre[i]) <= half[i];
    return inside;
#endif
  }

  // Below this magnitude no step of the float overlap test can overflow: its largest
  // intermediate, in the plane test, stays under 300 times the cube of the largest coordinate.
  static constexpr float kNoOverflowRange = 1e11f;

  D3DXVECTOR3 min, max;
  // As the box query defines them: half = (max - min) * 0.5, centre = min + half.
  float centre[3], half[3];

 private:
  static bool Small(const D3DXVECTOR3& v) {
    return std::fabs(v.x) < kNoOverflowRange && std::fabs(v.y) < kNoOverflowRange &&
           std::fabs(v.z) < kNoOverflowRange;
  }

  // Runs the float test's steps watching every result. A triangle with a corner that is not
  // finite is left to the float test as it is: that is not an overflow.
  bool FloatTestOverflows(const float verts[3][3]) const {
    OverflowWatch c[3], h[3], v[3][3];
    for (int i = 0; i < 3; ++i) {
      c[i] = {centre[i]};
      h[i] = {half[i]};
      for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(verts[i][k])) return false;
        v[i][k] = {verts[i][k]};
      }
    }
    OverflowWatch::Flag() = false;
    TriBoxOverlap<OverflowWatch>(c, h, v);
    return OverflowWatch::Flag();
  }

  bool InDouble(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) const {
    if (!IsFinite(a) || !IsFinite(b) || !IsFinite(c)) return false;
    double h[3], m[3], v[3][3];
    for (int i = 0; i < 3; ++i) {
      h[i] = (static_cast<double>(max[i]) - min[i]) * 0.5;
      m[i] = min[i] + h[i];
      v[0][i] = a[i];
      v[1][i] = b[i];
      v[2][i] = c[i];
    }
    return TriBoxOverlap<double>(m, h, v) == 1;
  }

#if defined(__x86_64__)
  __m128 centre4_, half4_;  // centre and half, a zero in the fourth lane
#endif
  bool floatOverflows_ = false;  // the half sizes or the centre overflow
  bool small_ = false;           // the box lies within kNoOverflowRange
};
