#pragma once
// The matcher's angle arithmetic, one value at a time and in four lanes with the very same
// float operations in the same order, so each lane equals the scalar result to the bit (no
// fused multiply-add: SSE2 has none).

#include <algorithm>
#include <cmath>

#include "plane.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fpengine {

// a - b, signed, in [-pi, pi).
inline float AngleDiff(float a, float b) {
  float d = a - b;
  while (d < -kPi)
    d += 2 * kPi;
  while (d >= kPi)
    d -= 2 * kPi;
  return d;
}

// atan2 to about 0.002 rad, several times faster than the library's; 0 at the origin.
inline float FastAtan2(float y, float x) {
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float mx = std::max(ax, ay), mn = std::min(ax, ay);
  if (mx == 0) return 0;
  const float t = mn / mx, t2 = t * t;
  float r = ((-0.0464964749f * t2 + 0.15931422f) * t2 - 0.327622764f) * t2 * t + t;
  if (ay > ax) r = 1.57079637f - r;
  if (x < 0) r = 3.14159274f - r;
  return y < 0 ? -r : r;
}

#if defined(__SSE2__)

inline __m128 SelectLanes(__m128 mask, __m128 if_set, __m128 otherwise) {
  return _mm_or_ps(_mm_and_ps(mask, if_set), _mm_andnot_ps(mask, otherwise));
}

// a - b brought into [-pi, pi) by one turn at most each way: the same as the scalar loops while
// a - b lies inside (-3 pi, 3 pi) (each loop then turns once at most), as it does for a and b
// in [-pi, 2 pi) apart by less than 3 pi.
inline __m128 AngleDiffLanes(__m128 a, __m128 b) {
  const __m128 turn = _mm_set1_ps(2 * kPi);
  __m128 d = _mm_sub_ps(a, b);
  d = SelectLanes(_mm_cmplt_ps(d, _mm_set1_ps(-kPi)), _mm_add_ps(d, turn), d);
  return SelectLanes(_mm_cmpge_ps(d, _mm_set1_ps(kPi)), _mm_sub_ps(d, turn), d);
}

inline __m128 AbsLanes(__m128 v) {
  return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

// atan2(y, x) to about 0.002 rad; 0 where x and y are both 0.
inline __m128 FastAtan2Lanes(__m128 y, __m128 x) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 ax = AbsLanes(x), ay = AbsLanes(y);
  const __m128 mx = _mm_max_ps(ax, ay), mn = _mm_min_ps(ax, ay);
  const __m128 none = _mm_cmpeq_ps(mx, zero);
  // A divisor of 1 where both are 0: no 0 / 0; those lanes are set to 0 at the end.
  const __m128 t = _mm_div_ps(mn, SelectLanes(none, _mm_set1_ps(1.0f), mx));
  const __m128 t2 = _mm_mul_ps(t, t);
  __m128 r = _mm_mul_ps(_mm_set1_ps(-0.0464964749f), t2);
  r = _mm_mul_ps(_mm_add_ps(r, _mm_set1_ps(0.15931422f)), t2);
  r = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(r, _mm_set1_ps(0.327622764f)), t2), t);
  r = _mm_add_ps(r, t);
  r = SelectLanes(_mm_cmpgt_ps(ay, ax), _mm_sub_ps(_mm_set1_ps(1.57079637f), r), r);
  r = SelectLanes(_mm_cmplt_ps(x, zero), _mm_sub_ps(_mm_set1_ps(3.14159274f), r), r);
  r = _mm_xor_ps(r, _mm_and_ps(_mm_cmplt_ps(y, zero), _mm_set1_ps(-0.0f)));  // -r where y < 0
  return _mm_andnot_ps(none, r);
}

// exp(x) to about 2e-7 relative, for x in [-87, 88] (beyond, the ends of that range). Not the
// library's value to the bit: for estimates only, never for a score.
inline __m128 ExpLanes(__m128 x) {
  x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-87.0f)), _mm_set1_ps(88.0f));
  // x = n ln 2 + f, |f| <= ln 2 / 2; ln 2 in two parts so that f keeps its precision.
  const __m128i n = _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(1.44269504f)));
  const __m128 nf = _mm_cvtepi32_ps(n);
  __m128 f = _mm_sub_ps(x, _mm_mul_ps(nf, _mm_set1_ps(0.693359375f)));
  f = _mm_add_ps(f, _mm_mul_ps(nf, _mm_set1_ps(2.12194440e-4f)));
  // e^f by its Taylor polynomial to f^6 (Horner).
  __m128 p = _mm_set1_ps(1.0f / 720);
  p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f / 120));
  p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f / 24));
  p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f / 6));
  p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.5f));
  p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f));
  p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f));
  // Times 2^n, built in the exponent field (n in [-126, 127]).
  const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
  return _mm_mul_ps(p, scale);
}

#endif  // __SSE2__

}  // namespace fpengine
