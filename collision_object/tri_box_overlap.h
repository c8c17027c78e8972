#pragma once
// Triangle/box overlap by the separating axis theorem (nine edge-cross-axis tests, the three
// box axes, then the triangle's plane), in single precision and without tolerance. Touching
// counts as overlapping: a box whose face lies in the triangle's plane overlaps it.
//
// Real is float for the test itself; the same steps run in double where float arithmetic
// would overflow (see box_query_triangle.h), and in OverflowWatch to find out whether it does.

#include <cmath>

// A float whose arithmetic notes, in the calling thread's flag, any result that is not finite.
// With finite inputs that is an overflow (or what an overflow became).
struct OverflowWatch {
  float v;
  static bool& Flag() {
    thread_local bool flag = false;
    return flag;
  }
  static OverflowWatch Note(float r) {
    if (!std::isfinite(r)) Flag() = true;
    return {r};
  }
  friend OverflowWatch operator+(OverflowWatch a, OverflowWatch b) { return Note(a.v + b.v); }
  friend OverflowWatch operator-(OverflowWatch a, OverflowWatch b) { return Note(a.v - b.v); }
  friend OverflowWatch operator*(OverflowWatch a, OverflowWatch b) { return Note(a.v * b.v); }
  friend OverflowWatch operator-(OverflowWatch a) { return {-a.v}; }
  friend bool operator<(OverflowWatch a, OverflowWatch b) { return a.v < b.v; }
  friend bool operator>(OverflowWatch a, OverflowWatch b) { return a.v > b.v; }
  friend bool operator>=(OverflowWatch a, OverflowWatch b) { return a.v >= b.v; }
  friend OverflowWatch fabs(OverflowWatch a) { return {std::fabs(a.v)}; }
};

namespace tri_box_detail {
using std::fabs;  // and OverflowWatch's, found by argument
template <class Real>
Real Abs(Real x) {
  return fabs(x);
}
}  // namespace tri_box_detail

// 1 when the plane normal.x + d = 0 meets the origin-centred box with half sizes maxBox,
// including a plane that only touches the box; else 0.
template <class Real>
int PlaneBoxOverlap(const Real normal[3], Real d, const Real maxBox[3]) {
  const Real zero{0};
  Real vmin[3], vmax[3];
  for (int q = 0; q < 3; ++q) {
    if (normal[q] > zero) {
      vmin[q] = -maxBox[q];
      vmax[q] = maxBox[q];
    } else {
      vmin[q] = maxBox[q];
      vmax[q] = -maxBox[q];
    }
  }
  if (normal[0] * vmin[0] + normal[1] * vmin[1] + normal[2] * vmin[2] + d > zero) return 0;
  if (normal[0] * vmax[0] + normal[1] * vmax[1] + normal[2] * vmax[2] + d >= zero) return 1;
  return 0;
}

// 1 when the triangle triVerts and the box (centre, half sizes) overlap, else 0. planeTest is
// called as planeTest(normal, d, halfSize) for the final plane test, so an owner can route it
// through its own interface.
template <class Real, class PlaneTest>
int TriBoxOverlapWith(const Real boxCenter[3], const Real boxHalfSize[3],
                      const Real triVerts[3][3], PlaneTest&& planeTest) {
  using tri_box_detail::Abs;
  const Real* h = boxHalfSize;
  Real v0[3], v1[3], v2[3], e0[3], e1[3], e2[3];
  for (int i = 0; i < 3; ++i) {
    v0[i] = triVerts[0][i] - boxCenter[i];
    v1[i] = triVerts[1][i] - boxCenter[i];
    v2[i] = triVerts[2][i] - boxCenter[i];
  }
  for (int i = 0; i < 3; ++i) {
    e0[i] = v1[i] - v0[i];
    e1[i] = v2[i] - v1[i];
    e2[i] = v0[i] - v2[i];
  }

  // Projections p and q of two corners on one axis against radius r.
  auto apart = [](Real p, Real q, Real r) {
    const Real lo = p < q ? p : q;
    const Real hi = p < q ? q : p;
    return lo > r || hi < -r;
  };
  // X: e.z*t.y - e.y*t.z; Y: -e.z*t.x + e.x*t.z; Z: e.y*t.x - e.x*t.y.
  auto px = [](const Real* e, const Real* t) { return e[2] * t[1] - e[1] * t[2]; };
  auto py = [](const Real* e, const Real* t) { return -e[2] * t[0] + e[0] * t[2]; };
  auto pz = [](const Real* e, const Real* t) { return e[1] * t[0] - e[0] * t[1]; };
  auto rx = [h](const Real* e) { return Abs(e[2]) * h[1] + Abs(e[1]) * h[2]; };
  auto ry = [h](const Real* e) { return Abs(e[2]) * h[0] + Abs(e[0]) * h[2]; };
  auto rz = [h](const Real* e) { return Abs(e[1]) * h[0] + Abs(e[0]) * h[1]; };

  // e0: X01, Y02, Z12.
  if (apart(px(e0, v0), px(e0, v2), rx(e0))) return 0;
  if (apart(py(e0, v0), py(e0, v2), ry(e0))) return 0;
  if (apart(pz(e0, v1), pz(e0, v2), rz(e0))) return 0;
  // e1: X01, Y02, Z0.
  if (apart(px(e1, v0), px(e1, v2), rx(e1))) return 0;
  if (apart(py(e1, v0), py(e1, v2), ry(e1))) return 0;
  if (apart(pz(e1, v0), pz(e1, v1), rz(e1))) return 0;
  // e2: X2, Y1, Z12.
  if (apart(px(e2, v0), px(e2, v1), rx(e2))) return 0;
  if (apart(py(e2, v0), py(e2, v1), ry(e2))) return 0;
  if (apart(pz(e2, v1), pz(e2, v2), rz(e2))) return 0;

  for (int i = 0; i < 3; ++i) {
    Real lo = v0[i], hi = v0[i];
    if (v1[i] < lo) lo = v1[i];
    if (v1[i] > hi) hi = v1[i];
    if (v2[i] < lo) lo = v2[i];
    if (v2[i] > hi) hi = v2[i];
    if (lo > h[i] || hi < -h[i]) return 0;
  }

  Real normal[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2],
                    e0[0] * e1[1] - e0[1] * e1[0]};
  const Real d = -(normal[0] * v0[0] + normal[1] * v0[1] + normal[2] * v0[2]);
  return planeTest(normal, d, h);
}

template <class Real>
int TriBoxOverlap(const Real boxCenter[3], const Real boxHalfSize[3], const Real triVerts[3][3]) {
  return TriBoxOverlapWith(boxCenter, boxHalfSize, triVerts,
                           [](const Real* n, Real d, const Real* h) {
                             return PlaneBoxOverlap(n, d, h);
                           });
}
