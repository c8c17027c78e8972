/*
 * Runs the segment rejections on four, eight or sixteen triangles at a time by including one lane
 * code into three namespaces, each built over its own V type for SSE, AVX2 or AVX-512F.
 * SegmentCandidates dispatches on the width its caller passes, which SegmentCandidateWidth fixes
 * once from a processor probe. Each lane gathers one triangle's corners by its number, and
 * Survivors folds five miss masks into one bit per lane. Off x86-64 no lane is tested and the low
 * width bits come back set.
 */
#include "collision_object/segment_candidates.h"

#if defined(__x86_64__)
#include <immintrin.h>

// The wider registers pass between functions of this file only, each built for its width: the
// calling convention they would have elsewhere does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

namespace sse {
struct V {
  __m128 r;
  using Mask = __m128;
  struct Offsets {
    // A triangle's three corners are nine consecutive floats, so triangle n starts at float 9n;
    // numbers below 200,000,000 keep that below 1.8e9, a valid signed 32-bit index. The wider
    // Offsets do the same.
    explicit Offsets(const std::uint32_t* n) : o{9 * n[0], 9 * n[1], 9 * n[2], 9 * n[3]} {}
    std::uint32_t o[4];
  };
  static V Gather(const float* p, const Offsets& at) {
    return {_mm_setr_ps(p[at.o[0]], p[at.o[1]], p[at.o[2]], p[at.o[3]])};
  }
  static V Set(float x) { return {_mm_set1_ps(x)}; }
  V operator+(V b) const { return {_mm_add_ps(r, b.r)}; }
  V operator-(V b) const { return {_mm_sub_ps(r, b.r)}; }
  V operator*(V b) const { return {_mm_mul_ps(r, b.r)}; }
  // Flips only the sign bit, so nothing is rounded.
  static V Negate(V a) { return {_mm_xor_ps(a.r, _mm_set1_ps(-0.0f))}; }
  // An ordered comparison gives false on NaN, so a NaN lane sets no miss and survives.
  static Mask Greater(V a, V b) { return _mm_cmpgt_ps(a.r, b.r); }
  static Mask Less(V a, V b) { return _mm_cmplt_ps(a.r, b.r); }
  static V Select(Mask m, V yes, V no) {
    // Lanes where m is all ones take yes, the others take no.
    return {_mm_or_ps(_mm_and_ps(m, yes.r), _mm_andnot_ps(m, no.r))};
  }
  static unsigned Survivors(Mask a, Mask b, Mask c, Mask d, Mask e) {
    const __m128 miss = _mm_or_ps(_mm_or_ps(a, b), _mm_or_ps(_mm_or_ps(c, d), e));
    // A lane survives when none of the five masks marks it: misses in lanes 0 and 2 give 0b0101,
    // survivors 0b1010.
    return ~static_cast<unsigned>(_mm_movemask_ps(miss)) & 0xFu;
  }
};
#include "collision_object/segment_candidate_lanes.inc"
}  // namespace sse

#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
struct V {
  __m256 r;
  using Mask = __m256;
  struct Offsets {
    explicit Offsets(const std::uint32_t* n)
        : o(_mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(n)),
                               _mm256_set1_epi32(9))) {}
    __m256i o;
  };
  static V Gather(const float* p, const Offsets& at) { return {_mm256_i32gather_ps(p, at.o, 4)}; }
  static V Set(float x) { return {_mm256_set1_ps(x)}; }
  V operator+(V b) const { return {_mm256_add_ps(r, b.r)}; }
  V operator-(V b) const { return {_mm256_sub_ps(r, b.r)}; }
  V operator*(V b) const { return {_mm256_mul_ps(r, b.r)}; }
  static V Negate(V a) { return {_mm256_xor_ps(a.r, _mm256_set1_ps(-0.0f))}; }
  // Ordered and quiet, false on NaN like the SSE comparisons, so every width gives the same bits.
  static Mask Greater(V a, V b) { return _mm256_cmp_ps(a.r, b.r, _CMP_GT_OQ); }
  static Mask Less(V a, V b) { return _mm256_cmp_ps(a.r, b.r, _CMP_LT_OQ); }
  static V Select(Mask m, V yes, V no) { return {_mm256_blendv_ps(no.r, yes.r, m)}; }
  static unsigned Survivors(Mask a, Mask b, Mask c, Mask d, Mask e) {
    const __m256 miss = _mm256_or_ps(_mm256_or_ps(a, b), _mm256_or_ps(_mm256_or_ps(c, d), e));
    return ~static_cast<unsigned>(_mm256_movemask_ps(miss)) & 0xFFu;
  }
};
#include "collision_object/segment_candidate_lanes.inc"
}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
namespace avx512 {
struct V {
  __m512 r;
  using Mask = __mmask16;
  struct Offsets {
    explicit Offsets(const std::uint32_t* n)
        : o(_mm512_mullo_epi32(_mm512_loadu_si512(n), _mm512_set1_epi32(9))) {}
    __m512i o;
  };
  static V Gather(const float* p, const Offsets& at) {
    // The masked form: the plain one reads an undefined source, which the compiler warns of.
    return {_mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, at.o, p, 4)};
  }
  static V Set(float x) { return {_mm512_set1_ps(x)}; }
  V operator+(V b) const { return {_mm512_add_ps(r, b.r)}; }
  V operator-(V b) const { return {_mm512_sub_ps(r, b.r)}; }
  V operator*(V b) const { return {_mm512_mul_ps(r, b.r)}; }
  // AVX-512F has no float xor, so the sign bit is flipped through the integer view.
  static V Negate(V a) {
    return {_mm512_castsi512_ps(
        _mm512_xor_si512(_mm512_castps_si512(a.r), _mm512_set1_epi32(INT32_MIN)))};
  }
  static Mask Greater(V a, V b) { return _mm512_cmp_ps_mask(a.r, b.r, _CMP_GT_OQ); }
  static Mask Less(V a, V b) { return _mm512_cmp_ps_mask(a.r, b.r, _CMP_LT_OQ); }
  static V Select(Mask m, V yes, V no) { return {_mm512_mask_blend_ps(m, no.r, yes.r)}; }
  static unsigned Survivors(Mask a, Mask b, Mask c, Mask d, Mask e) {
    // These masks already hold one bit per lane; the & clears the bits that ~ sets above 16.
    return ~static_cast<unsigned>(a | b | c | d | e) & 0xFFFFu;
  }
};
#include "collision_object/segment_candidate_lanes.inc"
}  // namespace avx512
#pragma GCC pop_options

int Widest() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return 16;
  if (__builtin_cpu_supports("avx2")) return 8;
  return 4;
}

}  // namespace

unsigned SegmentCandidates(int width, const D3DXVECTOR3* corners, const std::uint32_t* numbers,
                           const D3DXVECTOR3& origin, const D3DXVECTOR3& dir) {
  // Any width but 16 or 8 runs the four-lane code.
  switch (width) {
    case 16:
      return avx512::Survivors(corners, numbers, origin, dir);
    case 8:
      return avx2::Survivors(corners, numbers, origin, dir);
    default:
      return sse::Survivors(corners, numbers, origin, dir);
  }
}

int SegmentCandidateWidth() {
  // The local static runs Widest only on the first call, and that initialisation happens once even
  // across threads.
  static const int width = Widest();
  return width;
}

#else

// Elsewhere every triangle goes on to the scalar test.
unsigned SegmentCandidates(int width, const D3DXVECTOR3*, const std::uint32_t*,
                           const D3DXVECTOR3&, const D3DXVECTOR3&) {
  // The low width bits set, width 4 giving 0xF; at 32 or more the shift would overflow, so all
  // bits are returned.
  return width >= 32 ? ~0u : (1u << width) - 1u;
}

int SegmentCandidateWidth() { return 4; }

#endif
