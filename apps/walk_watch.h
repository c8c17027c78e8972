#pragma once
// Watches the walk frame by frame for the two ways it can go wrong: the ellipsoid leaving the
// level (outside its bounds, or falling farther than the level is tall, which no walk over its
// ground does), and stalling (held in place while the route still leads somewhere).

#include <deque>
#include <string>
#include <vector>

#include "platform/d3dx/d3dx8_math.h"

// Frames first to last (counted from 1) over which the ellipsoid hardly moved.
struct Stall {
  int first, last;
};

class WalkWatch {
 public:
  // lo, hi: the level's bounds; radius: the ellipsoid's, which may reach twice its largest
  // radius beyond them; walk: the route's movement per frame.
  WalkWatch(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const D3DXVECTOR3& radius, float walk);

  // Takes one frame's resulting position; collided: the frame's movement was corrected,
  // walking: the route still had a waypoint ahead. False from the frame the ellipsoid left
  // the level on.
  bool Observe(const D3DXVECTOR3& position, bool collided, bool walking);

  int Frames() const { return frames_; }
  // The frame it left the level on and how, or -1 and empty.
  int LeftAtFrame() const { return leftAt_; }
  const std::string& HowItLeft() const { return how_; }
  const std::vector<Stall>& Stalls() const { return stalls_; }
  // The distance actually moved, summed over the frames.
  double PathLength() const { return pathLength_; }

  // A stall is this many frames without getting one frame's walk away from where they began.
  static constexpr int kStallFrames = 60;

 private:
  D3DXVECTOR3 lo_, hi_;  // with the margin
  float tall_;
  float top_;  // the highest the ellipsoid can stand: a fall counts from no higher
  float walk_;
  int frames_ = 0;
  int leftAt_ = -1;
  std::string how_;
  float supportY_ = 0;  // height at the last frame with a collision
  double pathLength_ = 0;
  std::deque<D3DXVECTOR3> recent_;  // the last kStallFrames + 1 positions
  std::vector<Stall> stalls_;
};
