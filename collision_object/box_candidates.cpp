/*
 * Sets bit k for each of up to count leaf entries whose triangle's own box meets the query box. On
 * x86-64 the three corners load as vector lanes, so one max and one min give the triangle's extent
 * on all three axes at once, and that extent is compared with the query's sides in one step.
 * Elsewhere each entry goes through BoxQueryShape::Rejects.
 */
#include "collision_object/box_candidates.h"

#if defined(__x86_64__)
#include "collision_object/corner_lanes.h"

unsigned BoxCandidates(const D3DXVECTOR3* corners, std::uint32_t size, const std::uint32_t* numbers,
                       int count, const D3DXVECTOR3& qmin, const D3DXVECTOR3& qmax) {
  const __m128 lo = _mm_setr_ps(qmin.x, qmin.y, qmin.z, 0.0f);
  const __m128 hi = _mm_setr_ps(qmax.x, qmax.y, qmax.z, 0.0f);
  unsigned bits = 0;
  for (int k = 0; k < count; ++k) {
    const std::uint32_t n = numbers[k];
    // An out-of-range number leaves bit k clear.
    if (n >= size) continue;
    const auto [a, b, c] = LoadCornerLanes(&corners[3 * static_cast<std::size_t>(n)].x);
    // max(later, held) is later > held ? later : held: std::max's choice, lane by lane.
    const __m128 largest = _mm_max_ps(c, _mm_max_ps(b, a));
    const __m128 smallest = _mm_min_ps(c, _mm_min_ps(b, a));
    const __m128 apart = _mm_or_ps(_mm_cmplt_ps(largest, lo), _mm_cmpgt_ps(smallest, hi));
    // Only lanes 0 to 2, the axes, decide. A set bit in apart means that axis lies wholly below or
    // wholly above the query box.
    bits |= static_cast<unsigned>((_mm_movemask_ps(apart) & 7) == 0) << k;
  }
  return bits;
}

#else

#include "collision_object/box_query_triangle.h"

unsigned BoxCandidates(const D3DXVECTOR3* corners, std::uint32_t size, const std::uint32_t* numbers,
                       int count, const D3DXVECTOR3& qmin, const D3DXVECTOR3& qmax) {
  const BoxQueryShape box(qmin, qmax);
  unsigned bits = 0;
  for (int k = 0; k < count; ++k) {
    const std::uint32_t n = numbers[k];
    if (n < size && !box.Rejects(corners[3 * n], corners[3 * n + 1], corners[3 * n + 2]))
      bits |= 1u << k;
  }
  return bits;
}

#endif
