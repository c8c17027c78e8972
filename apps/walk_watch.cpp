#include "apps/walk_watch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

float Margin(const D3DXVECTOR3& radius) { return 2 * std::max({radius.x, radius.y, radius.z}); }

}  // namespace

WalkWatch::WalkWatch(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const D3DXVECTOR3& radius, float walk)
    : lo_(lo - D3DXVECTOR3{1, 1, 1} * Margin(radius)),
      hi_(hi + D3DXVECTOR3{1, 1, 1} * Margin(radius)),
      tall_(hi.y - lo.y),
      top_(hi.y + radius.y),
      walk_(walk) {}

bool WalkWatch::Observe(const D3DXVECTOR3& p, bool collided, bool walking) {
  if (leftAt_ >= 0) return false;
  ++frames_;
  if (!recent_.empty()) {
    const D3DXVECTOR3 step = p - recent_.back();
    pathLength_ += D3DXVec3Length(&step);
  }
  recent_.push_back(p);
  if (static_cast<int>(recent_.size()) > kStallFrames + 1) recent_.pop_front();
  if (walking && static_cast<int>(recent_.size()) == kStallFrames + 1) {
    // Held within one frame's pace of where it was all the while: turning back on the route
    // does not count, jittering in place does.
    float farthest = 0;
    for (const D3DXVECTOR3& q : recent_) {
      const D3DXVECTOR3 away = q - recent_.front();
      farthest = std::max(farthest, D3DXVec3Length(&away));
    }
    if (farthest < walk_) {
      if (!stalls_.empty() && stalls_.back().last >= frames_ - kStallFrames - 1)
        stalls_.back().last = frames_;
      else
        stalls_.push_back({frames_ - kStallFrames, frames_});
    }
  }

  const bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
  bool inside = finite;
  for (int i = 0; i < 3 && inside; ++i) inside = lo_[i] <= p[i] && p[i] <= hi_[i];
  // A fall is measured from the last contact, or from the start before the first, but from no
  // higher than standing on the level's top: the start may be above it. Walking down a slope
  // faster than the constant fall loses contact too; it cannot go lower than the level's floor.
  if (collided || frames_ == 1) supportY_ = std::min(p.y, top_);
  char text[96];
  if (!inside) {
    how_ = finite ? "it went outside the level's bounds" : "its position is no longer a number";
  } else if (supportY_ - p.y > tall_) {
    std::snprintf(text, sizeof text, "it fell %.3g, farther than the level is tall", supportY_ - p.y);
    how_ = text;
  }
  if (!how_.empty()) leftAt_ = frames_;
  return how_.empty();
}
