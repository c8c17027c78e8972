#pragma once
// A grid of 65,536 lines a side over a box, on which the tree's content boxes are stored in 16
// bits a coordinate instead of 32: a content box only prunes, so one rounded outwards to the
// grid is as sound a bound as the exact one, only a little less tight.
//
// Contract: the box is finite, lo <= hi on every axis (a flat axis gives a zero step, and every
// line on it is the box's side). At never falls from one line to the next, so a value v is
// bounded by the lines LastAtOrBelow and FirstAtOrAbove find for it, as At computes them on
// the queries' side too; for v within the box both are lines of the grid.

#include <cmath>
#include <cstdint>

#include "platform/d3dx/d3dx8_math.h"

class ContentGrid {
 public:
  static constexpr int kTop = 0xFFFF;

  ContentGrid() = default;
  ContentGrid(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) : origin_(lo) {
    for (int a = 0; a < 3; ++a) {
      float step = (hi[a] - lo[a]) / kTop;
      // The top line must reach the box's far side.
      while (lo[a] + kTop * step < hi[a]) step = std::nextafter(step, INFINITY);
      step_[a] = step;
      inverse_[a] = step > 0.0f ? 1.0f / step : 0.0f;  // for a first guess only
    }
  }

  float At(int axis, int q) const { return origin_[axis] + static_cast<float>(q) * step_[axis]; }
  float Origin(int axis) const { return origin_[axis]; }
  float Step(int axis) const { return step_[axis]; }

  // The last line at or below v, or -1 when every line lies above it; and the first line at
  // or above v, or kTop + 1 when every line lies below it. Any finite v: At(axis, q) > v
  // exactly when q > LastAtOrBelow(axis, v), and At(axis, q) < v exactly when
  // q < FirstAtOrAbove(axis, v), so a box on the grid is compared with a query's once the
  // query's sides are turned into lines.
  int LastAtOrBelow(int axis, float v) const {
    return LastWhere(axis, v, [](float line, float value) { return line <= value; });
  }
  int FirstAtOrAbove(int axis, float v) const {
    return LastWhere(axis, v, [](float line, float value) { return line < value; }) + 1;
  }

 private:
  // The last line for which holds(At(q), v), or -1; holds is true up to some line and false
  // from there on. Mostly the line the division points at or the one after it, else by
  // halving: a few steps, even where rounding makes many lines equal.
  template <class Holds>
  int LastWhere(int axis, float v, Holds holds) const {
    if (!holds(At(axis, 0), v)) return -1;
    if (holds(At(axis, kTop), v)) return kTop;
    int yes = 0, no = kTop;  // holds at yes, not at no
    // The guess is off by a line at most but where rounding makes lines equal.
    const float g = std::floor((v - origin_[axis]) * inverse_[axis]);
    // NaN (0 times the infinite inverse of a subnormal step) guesses the first line.
    const int q = !(g > 0.0f) ? 0 : g >= kTop ? kTop : static_cast<int>(g);
    if (!holds(At(axis, q), v)) {  // so q > 0
      if (holds(At(axis, q - 1), v)) return q - 1;
      no = q - 1;
    } else {  // so q < kTop
      if (!holds(At(axis, q + 1), v)) return q;
      if (q + 2 <= kTop && !holds(At(axis, q + 2), v)) return q + 1;
      yes = q + 1;
    }
    while (no - yes > 1) {
      const int mid = yes + (no - yes) / 2;
      (holds(At(axis, mid), v) ? yes : no) = mid;
    }
    return yes;
  }

  D3DXVECTOR3 origin_{0, 0, 0};
  float step_[3] = {0, 0, 0};
  float inverse_[3] = {0, 0, 0};
};
