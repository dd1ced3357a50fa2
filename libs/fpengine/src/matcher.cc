#include "matcher.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "angle_lanes.h"
#include "cpu_features.h"
#include "flow_agreement.h"
#include "flow_alignment.h"
#include "local_pairs.h"
#include "plane.h"
#include "relaxation.h"
#include "ridge_period_grid.h"

namespace fpengine {
namespace {

static_assert(kTemplateCapacity % 16 == 0, "InReach reads whole groups of four or sixteen");
constexpr float kFarAway = 1e9f;  // px; fills the unused tail of the turned positions

// Squared distances from (x, y) to the first `n` points (the arrays hold kTemplateCapacity
// entries, those from `n` on kFarAway) into `d2`; bit k of the result: d2[k] <= `limit`, of
// `close`: d2[k] <= `close_limit`.
std::uint64_t InReach(const float* tx, const float* ty, float x, float y, int n, float limit,
                      float close_limit, float* d2, std::uint64_t& close) {
  std::uint64_t reach = 0;
  close = 0;
#if defined(__SSE2__)
  const __m128 vx = _mm_set1_ps(x), vy = _mm_set1_ps(y), vl = _mm_set1_ps(limit);
  const __m128 vc = _mm_set1_ps(close_limit);
  for (int k = 0; k < n; k += 4) {
    const __m128 dx = _mm_sub_ps(_mm_load_ps(tx + k), vx);
    const __m128 dy = _mm_sub_ps(_mm_load_ps(ty + k), vy);
    const __m128 v = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
    _mm_store_ps(d2 + k, v);
    reach |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_cmple_ps(v, vl))) << k;
    close |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_cmple_ps(v, vc))) << k;
  }
#else
  for (int k = 0; k < n; ++k) {
    const float dx = tx[k] - x, dy = ty[k] - y;
    d2[k] = dx * dx + dy * dy;
    reach |= static_cast<std::uint64_t>(d2[k] <= limit) << k;
    close |= static_cast<std::uint64_t>(d2[k] <= close_limit) << k;
  }
#endif
  return reach;
}

// The points of a set and the turned points of the other, for ReachRows.
struct ReachInput {
  const float* ax;  // a's positions and direction cosines and sines (na entries)
  const float* ay;
  const float* ac;
  const float* as;
  const float* tol;  // pairing tolerance of each of a's points, px
  int na;
  const float* tx;  // turned positions and directions (kTemplateCapacity entries, those from
  const float* ty;  // nb on kFarAway and 0)
  const float* tc;
  const float* ts;
  int nb;
  float limit;    // squared overlap radius
  float cos_tol;  // directions pair when the cosine of their difference reaches this
};

// A candidate pair: a's point i, b's turned point j, their distance over i's tolerance.
struct Near {
  float d;
  int i, j;
};

constexpr std::size_t kNearRoom = kTemplateCapacity * kTemplateCapacity;  // every pair

// A candidate pair as one integer that orders as its distance (not negative, so ordered as its
// bits), then i, then j.
std::uint64_t NearKey(float d, int i, int j) {
  return std::uint64_t{std::bit_cast<std::uint32_t>(d)} << 32 | static_cast<std::uint64_t>(i) << 8 |
         static_cast<std::uint64_t>(j);
}

Near FromNearKey(std::uint64_t key) {
  return {std::bit_cast<float>(static_cast<std::uint32_t>(key >> 32)),
          static_cast<int>(key >> 8 & 0xFF), static_cast<int>(key & 0xFF)};
}

// Sorts keys[0..n) by distance. With no distance twice that is the one order by distance, so
// the order std::sort of the pairs by distance alone gives; true then. With a distance twice
// (a set against itself, say) false: the caller sorts the pairs as before, since which of two
// tied pairs std::sort puts first depends on its own steps.
bool SortNearKeys(std::uint64_t* keys, std::size_t n) {
  std::sort(keys, keys + n);
  std::uint64_t ties = 0;
  for (std::size_t q = 1; q < n; ++q)
    ties |= static_cast<std::uint64_t>((keys[q] ^ keys[q - 1]) >> 32 == 0);
  return ties == 0;
}

// An alignment's turn, its cosine and sine.
struct Turn {
  float c, s;
};

Turn TurnOf(float angle) {
  return {std::cos(angle), std::sin(angle)};
}

float Root(float v) {
#if defined(__SSE2__)
  // The processor's square root, without the library's error check.
  return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v)));
#else
  return std::sqrt(v);
#endif
}

// The points of each set within the overlap radius of a point of the other (bits), and a's
// points with a candidate pair.
struct Overlap {
  std::uint64_t a = 0, b = 0, rows = 0;
};

// For each of a's points i: pairs[i], the bits of the turned points within the overlap radius,
// within i's tolerance and with a direction close enough; row i of `d2` (kTemplateCapacity
// entries) their squared distances at least at the bits of pairs[i].
Overlap ReachRows(const ReachInput& in, float* d2_rows, std::uint64_t* pairs) {
  alignas(16) float d2[kTemplateCapacity];
  Overlap o;
  for (int i = 0; i < in.na; ++i) {
    std::uint64_t close = 0;
    const std::uint64_t reach = InReach(in.tx, in.ty, in.ax[i], in.ay[i], in.nb, in.limit,
                                        in.tol[i] * in.tol[i], d2, close);
    float* row = d2_rows + static_cast<std::ptrdiff_t>(i) * kTemplateCapacity;
    std::uint64_t p = 0;
    for (std::uint64_t m = close & reach; m != 0; m &= m - 1) {
      const int k = std::countr_zero(m);
      if (in.ac[i] * in.tc[k] + in.as[i] * in.ts[k] < in.cos_tol) continue;
      p |= std::uint64_t{1} << k;
      row[k] = d2[k];
    }
    pairs[i] = p;
    o.a |= static_cast<std::uint64_t>(reach != 0) << i;
    o.b |= reach;
    o.rows |= static_cast<std::uint64_t>(p != 0) << i;
  }
  return o;
}

#if defined(FPENGINE_AVX512)
// ReachRows sixteen points at a time, for processors with AVX-512. The rounding forms keep the
// compiler from fusing multiplies and adds, so every value is the one ReachRows gives.
__attribute__((target("avx512f"))) Overlap ReachRowsWide(const ReachInput& in, float* d2_rows,
                                                         std::uint64_t* pairs) {
  constexpr int kR = _MM_FROUND_CUR_DIRECTION;
  constexpr __mmask16 kAll = 0xffff;
  const __m512 vl = _mm512_set1_ps(in.limit), vcos = _mm512_set1_ps(in.cos_tol);
  // The turned points in registers: at most four groups of sixteen.
  const int groups = (in.nb + 15) / 16;
  __m512 tx[kTemplateCapacity / 16], ty[kTemplateCapacity / 16];
  __m512 tc[kTemplateCapacity / 16], ts[kTemplateCapacity / 16];
  for (int g = 0; g < groups; ++g) {
    tx[g] = _mm512_loadu_ps(in.tx + 16 * g), ty[g] = _mm512_loadu_ps(in.ty + 16 * g);
    tc[g] = _mm512_loadu_ps(in.tc + 16 * g), ts[g] = _mm512_loadu_ps(in.ts + 16 * g);
  }
  const float *ax = in.ax, *ay = in.ay, *ac = in.ac, *as = in.as, *tol = in.tol;
  const int na = in.na;
  Overlap o;
  // Whether a row reaches the other set is as good as random: no branch on it.
  for (int i = 0; i < na; ++i) {
    const __m512 vx = _mm512_set1_ps(ax[i]), vy = _mm512_set1_ps(ay[i]);
    const __m512 vac = _mm512_set1_ps(ac[i]), vas = _mm512_set1_ps(as[i]);
    const __m512 vc = _mm512_set1_ps(tol[i] * tol[i]);
    float* row = d2_rows + static_cast<std::ptrdiff_t>(i) * kTemplateCapacity;
    std::uint64_t r = 0, p = 0;
    for (int g = 0; g < groups; ++g) {
      const __m512 dx = _mm512_maskz_sub_round_ps(kAll, tx[g], vx, kR);
      const __m512 dy = _mm512_maskz_sub_round_ps(kAll, ty[g], vy, kR);
      const __m512 v = _mm512_maskz_add_round_ps(kAll, _mm512_maskz_mul_round_ps(kAll, dx, dx, kR),
                                                 _mm512_maskz_mul_round_ps(kAll, dy, dy, kR), kR);
      const __mmask16 in_reach = _mm512_cmp_ps_mask(v, vl, _CMP_LE_OS);
      const __m512 cd =
          _mm512_maskz_add_round_ps(kAll, _mm512_maskz_mul_round_ps(kAll, vac, tc[g], kR),
                                    _mm512_maskz_mul_round_ps(kAll, vas, ts[g], kR), kR);
      // Within the tolerance and the direction not below the limit.
      const __mmask16 ok = _mm512_mask_cmp_ps_mask(
          _mm512_mask_cmp_ps_mask(in_reach, v, vc, _CMP_LE_OS), cd, vcos, _CMP_NLT_UQ);
      r |= static_cast<std::uint64_t>(in_reach) << (16 * g);
      p |= static_cast<std::uint64_t>(ok) << (16 * g);
      _mm512_storeu_ps(row + 16 * g, v);
    }
    pairs[i] = p;
    o.a |= static_cast<std::uint64_t>(r != 0) << i;
    o.b |= r;
    o.rows |= static_cast<std::uint64_t>(p != 0) << i;
  }
  return o;
}

#endif

// Sums for the least-squares rotation and translation over the paired minutiae, of their
// positions relative to the alignment's anchors (each in its own set's frame).
struct FitSums {
  float w = 0, ax = 0, ay = 0, bx = 0, by = 0;  // weight; weighted sums of positions
  float dot = 0, cross = 0;                     // weighted sums of b.a and b x a
  int pairs = 0;
};

struct Hypothesis {
  float paired = 0;  // share of paired minutiae
  Alignment alignment;
  FitSums fit;  // of its pairs
};

// The sum of 1 - sqrt(q) / 2 over kTemplateCapacity squared relative distances q.
float WeightBound(const float* q) {
#if defined(__SSE2__)
  __m128 sum = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
  for (int k = 0; k < kTemplateCapacity; k += 4)
    sum = _mm_add_ps(sum, _mm_sub_ps(one, _mm_mul_ps(half, _mm_sqrt_ps(_mm_load_ps(q + k)))));
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, sum);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
#else
  float sum = 0;
  for (int k = 0; k < kTemplateCapacity; ++k)
    sum += 1.0f - 0.5f * std::sqrt(q[k]);
  return sum;
#endif
}

// PairUnder's answer for an alignment whose bound fell under the floor it was given.
constexpr float kPassedOver = -1.0f;

// Share of paired minutiae with b placed on a by `t`; the pairing tolerance grows with the
// distance from t's target point; directions pair when the cosine of their difference reaches
// `cos_tol` (of mp.pair_angle). The sums for refitting `t` to the pairs into `fit`.
// With `shift` (2 x nb: x shifts, then y), b's turned minutiae are moved by it before pairing
// and the tolerances scaled by mp.local_tolerance; with `links`, the pairs made are put there.
// With a `floor` above 0: kPassedOver (fit and links empty) when a bound on the share, from
// each minutia's closest candidate, lies under it: the share itself would.
// `turn` is t's (TurnOf(t.angle)), taken once where an alignment is paired more than once.
float PairUnder(const MatchSet& a, const MatchSet& b, const Alignment& t, Turn turn,
                const std::vector<float>& local, const MatchParams& mp, float cos_tol, FitSums& fit,
                const float* shift = nullptr, std::vector<std::pair<int, int>>* links = nullptr,
                float floor = 0) {
  if (links) links->clear();
  fit = {};
  const int na = a.count, nb = b.count;
  alignas(64) float tx[kTemplateCapacity], ty[kTemplateCapacity];
  alignas(64) float tc[kTemplateCapacity], ts[kTemplateCapacity];
  thread_local std::vector<Near> near;
  thread_local std::vector<std::uint64_t> near_keys;
  const float ov2 = mp.overlap_radius * mp.overlap_radius;
  const float c = mp.pass_over ? turn.c : std::cos(t.angle);
  const float s = mp.pass_over ? turn.s : std::sin(t.angle);
  for (int k = nb; k < kTemplateCapacity; ++k) {
    tx[k] = ty[k] = kFarAway;
    tc[k] = ts[k] = 0;
  }
  for (int k = 0; k < nb; ++k) {
    const float dx = b.x[k] - t.from_x, dy = b.y[k] - t.from_y;
    tx[k] = c * dx - s * dy + t.to_x;
    ty[k] = s * dx + c * dy + t.to_y;
    tc[k] = c * b.cos_angle[k] - s * b.sin_angle[k];  // direction turned by the alignment
    ts[k] = s * b.cos_angle[k] + c * b.sin_angle[k];
  }
  if (shift) {
    for (int k = 0; k < nb; ++k) {
      tx[k] += shift[k];
      ty[k] += shift[nb + k];
    }
  }
  // Room for every candidate pair, written in place (no growth check in the loop).
  if (near.size() < kNearRoom) near.resize(kNearRoom);
  if (near_keys.size() < kNearRoom) near_keys.resize(kNearRoom);
  Near* const near_begin = near.data();
#if defined(FPENGINE_AVX512)
  static const auto reach_rows = HasAvx512() ? ReachRowsWide : ReachRows;
#else
  constexpr auto reach_rows = ReachRows;
#endif
  // The pairing tolerance of each of a's minutiae, then the distances of all, sixteen or four
  // at a time; most minutiae are out of reach.
  alignas(16) float tol[kTemplateCapacity];
#if defined(__SSE2__)
  {  // four at a time, the same arithmetic as below (the tail past na is never read)
    const __m128 to_x = _mm_set1_ps(t.to_x), to_y = _mm_set1_ps(t.to_y);
    const __m128 base = _mm_set1_ps(mp.pair_distance);
    const __m128 growth = _mm_set1_ps(mp.pair_distance_growth);
    for (int i = 0; i < na; i += 4) {
      const __m128 rx = _mm_sub_ps(_mm_loadu_ps(&a.x[i]), to_x);
      const __m128 ry = _mm_sub_ps(_mm_loadu_ps(&a.y[i]), to_y);
      const __m128 r = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(rx, rx), _mm_mul_ps(ry, ry)));
      _mm_store_ps(tol + i, _mm_add_ps(base, _mm_mul_ps(growth, r)));
    }
  }
#else
  for (int i = 0; i < na; ++i) {
    const float rx = a.x[i] - t.to_x, ry = a.y[i] - t.to_y;
    tol[i] = mp.pair_distance + mp.pair_distance_growth * std::sqrt(rx * rx + ry * ry);
  }
#endif
  if (shift) {
    for (int i = 0; i < na; ++i)
      tol[i] *= mp.local_tolerance;
  }
  const ReachInput in{
      a.x.data(), a.y.data(), a.cos_angle.data(), a.sin_angle.data(), tol, na, tx, ty, tc, ts, nb,
      ov2,        cos_tol};
  alignas(64) float d2[kTemplateCapacity * kTemplateCapacity];
  std::uint64_t pairs[kTemplateCapacity];
  const Overlap over = reach_rows(in, d2, pairs);
  const float oa = std::max<float>(mp.min_overlap, std::popcount(over.a));
  const float ob = std::max<float>(mp.min_overlap, std::popcount(over.b));
  if (floor > 0) {
    // Each minutia pairs at most once and a pair weighs at most 1 - d / 2 (the local factor
    // is at most 1): the sum over a's minutiae (or b's) of their closest candidate's weight
    // bounds the matched weight. From the squared distances over the squared tolerance, before
    // any distance is taken; widened by far more than their rounding and the sums'.
    alignas(16) float closest_a[kTemplateCapacity], closest_b[kTemplateCapacity];
    std::fill_n(closest_a, kTemplateCapacity, 4.0f);  // none: weight 0
    std::fill_n(closest_b, kTemplateCapacity, 4.0f);
    for (std::uint64_t r = over.rows; r != 0; r &= r - 1) {
      const int i = std::countr_zero(r);
      const float* row = d2 + static_cast<std::ptrdiff_t>(i) * kTemplateCapacity;
      const float inv = 1.0f / (tol[i] * tol[i]);
      float closest = 4.0f;
      for (std::uint64_t m = pairs[i]; m != 0; m &= m - 1) {
        const int k = std::countr_zero(m);
        const float q = row[k] * inv;
        closest = std::min(closest, q);
        closest_b[k] = std::min(closest_b[k], q);
      }
      closest_a[i] = closest;
    }
    const float bound = std::min(WeightBound(closest_a), WeightBound(closest_b)) * 1.0001f + 1e-4f;
    if (bound * bound / (oa * ob) * 1.0001f < floor) return kPassedOver;
  }
  // The candidates in order of distance, as keys. The greedy choice below stops once every
  // row with a candidate is taken: the rest could only be passed.
  std::uint64_t* const keys = near_keys.data();
  std::size_t count = 0;
  const auto plain_order = [&] {  // std::sort of the pairs by distance alone, as keys
    Near* near_end = near_begin;
    for (std::uint64_t r = over.rows; r != 0; r &= r - 1) {
      const int i = std::countr_zero(r);
      const float* row = d2 + static_cast<std::ptrdiff_t>(i) * kTemplateCapacity;
      for (std::uint64_t m = pairs[i]; m != 0; m &= m - 1) {
        const int k = std::countr_zero(m);
        *near_end++ = {Root(row[k]) / tol[i], i, k};
      }
    }
    std::sort(near_begin, near_end, [](const Near& x, const Near& y) { return x.d < y.d; });
    count = static_cast<std::size_t>(near_end - near_begin);
    for (std::size_t q = 0; q < count; ++q)
      keys[q] = NearKey(near_begin[q].d, near_begin[q].i, near_begin[q].j);
  };
  if (mp.pass_over) {
    for (std::uint64_t r = over.rows; r != 0; r &= r - 1) {
      const int i = std::countr_zero(r);
      const float* row = d2 + static_cast<std::ptrdiff_t>(i) * kTemplateCapacity;
      for (std::uint64_t m = pairs[i]; m != 0; m &= m - 1) {
        const int k = std::countr_zero(m);
        keys[count++] = NearKey(Root(row[k]) / tol[i], i, k);
      }
    }
    if (!SortNearKeys(keys, count)) plain_order();
  } else {
    plain_order();
  }
  const std::uint64_t all_rows = mp.pass_over ? over.rows : ~std::uint64_t{0};
  std::uint64_t used_a = 0, used_b = 0;
  float matched = 0;
  for (std::size_t q = 0; q < count && used_a != all_rows; ++q) {
    const Near n = FromNearKey(keys[q]);
    if ((used_a >> n.i & 1) || (used_b >> n.j & 1)) continue;
    used_a |= std::uint64_t{1} << n.i;
    used_b |= std::uint64_t{1} << n.j;
    if (links) links->emplace_back(n.i, n.j);
    // Closer pairs and pairs with alike neighbourhoods count more.
    const float l = mp.local_weight > 0 ? std::min(1.0f, local[n.i * nb + n.j] / mp.local_full) : 0;
    const float w = 1.0f - 0.5f * n.d;
    matched += w * (1.0f - mp.local_weight + mp.local_weight * l);
    const float bx = b.x[n.j] - t.from_x, by = b.y[n.j] - t.from_y;
    const float ax = a.x[n.i] - t.to_x, ay = a.y[n.i] - t.to_y;
    ++fit.pairs;
    fit.w += w;
    fit.ax += w * ax, fit.ay += w * ay, fit.bx += w * bx, fit.by += w * by;
    fit.dot += w * (bx * ax + by * ay);
    fit.cross += w * (bx * ay - by * ax);
  }
  return matched * matched / (oa * ob);
}

float PairUnder(const MatchSet& a, const MatchSet& b, const Alignment& t,
                const std::vector<float>& local, const MatchParams& mp, float cos_tol, FitSums& fit,
                const float* shift = nullptr, std::vector<std::pair<int, int>>* links = nullptr,
                float floor = 0) {
  return PairUnder(a, b, t, TurnOf(t.angle), local, mp, cos_tol, fit, shift, links, floor);
}

// The weighted least-squares rotation and translation of b onto a over the pairs behind `f`
// (positions relative to t's anchors; at least three pairs).
Alignment Refit(const Alignment& t, const FitSums& f) {
  if (f.w <= 0) return t;
  const float max = f.ax / f.w, may = f.ay / f.w, mbx = f.bx / f.w, mby = f.by / f.w;
  // Centred sums: sum w u.v - w mu_b.mu_a, likewise for the cross product.
  const float dot = f.dot - f.w * (mbx * max + mby * may);
  const float cross = f.cross - f.w * (mbx * may - mby * max);
  Alignment r;
  r.angle = std::atan2(cross, dot);
  // The anchors become the pairs' centroids.
  r.from_x = t.from_x + mbx;
  r.from_y = t.from_y + mby;
  r.to_x = t.to_x + max;
  r.to_y = t.to_y + may;
  return r;
}

// The displacement of each of b's turned minutiae (bx, by; nb of them, the arrays padded to a
// multiple of four) by its paired neighbours' residuals (see PairLocally) into `shift`
// (2 x nb: x, then y): four minutiae at a time, the arithmetic of one at a time in its order.
void Displacements(const float* px, const float* py, const float* rx, const float* ry,
                   const int* pj, int np, const float* bx, const float* by, int nb, float prior,
                   float inv_r2, float* shift) {
#if defined(__SSE2__)
  alignas(16) float out_x[kTemplateCapacity], out_y[kTemplateCapacity];
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), vinv = _mm_set1_ps(inv_r2);
  for (int k = 0; k < nb; k += 4) {
    const __m128 vbx = _mm_load_ps(bx + k), vby = _mm_load_ps(by + k);
    const __m128i vk = _mm_setr_epi32(k, k + 1, k + 2, k + 3);
    __m128 w = _mm_set1_ps(prior), sx = zero, sy = zero;
    for (int p = 0; p < np; ++p) {
      const __m128 dx = _mm_sub_ps(_mm_set1_ps(px[p]), vbx);
      const __m128 dy = _mm_sub_ps(_mm_set1_ps(py[p]), vby);
      const __m128 u =
          _mm_sub_ps(one, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), vinv));
      // A minutia's own pair and neighbours beyond the radius weigh 0.
      const __m128 own = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_set1_epi32(pj[p]), vk));
      const __m128 wp = _mm_andnot_ps(own, _mm_and_ps(_mm_cmpgt_ps(u, zero), _mm_mul_ps(u, u)));
      w = _mm_add_ps(w, wp);
      sx = _mm_add_ps(sx, _mm_mul_ps(wp, _mm_set1_ps(rx[p])));
      sy = _mm_add_ps(sy, _mm_mul_ps(wp, _mm_set1_ps(ry[p])));
    }
    _mm_store_ps(out_x + k, _mm_div_ps(sx, w));
    _mm_store_ps(out_y + k, _mm_div_ps(sy, w));
  }
  std::copy_n(out_x, nb, shift);
  std::copy_n(out_y, nb, shift + nb);
#else
  for (int k = 0; k < nb; ++k) {
    float w = prior, sx = 0, sy = 0;
    for (int p = 0; p < np; ++p) {
      const float dx = px[p] - bx[k], dy = py[p] - by[k];
      const float u = 1.0f - (dx * dx + dy * dy) * inv_r2;
      const float wp = pj[p] == k || u <= 0 ? 0.0f : u * u;
      w += wp, sx += wp * rx[p], sy += wp * ry[p];
    }
    shift[k] = sx / w;
    shift[nb + k] = sy / w;
  }
#endif
}

// Skin stretches unevenly: beyond the rigid alignment `best`, each of b's minutiae is moved by
// the displacement its paired neighbours need (their residuals a - T(b), weighed by closeness,
// a paired minutia's own left out, shrunk towards none where neighbours are few or far) and
// the sets are paired again (appended when the share grows). Impostors' chance pairs leave
// residuals that do not predict one another. `links` holds best's pairs (it is spent).
void PairLocally(const MatchSet& a, const MatchSet& b, const std::vector<float>& local,
                 const MatchParams& mp, float cos_tol, Hypothesis best,
                 std::vector<std::pair<int, int>>& links, std::vector<Hypothesis>& out) {
  if (best.fit.pairs < mp.local_min_pairs) return;  // too few to tell a displacement
  thread_local std::vector<std::pair<int, int>> next_links;
  const Alignment& t = best.alignment;
  const Turn turn = TurnOf(t.angle);
  if (!mp.pass_over) {  // paired again, as the kept pairs are
    FitSums f;
    PairUnder(a, b, t, turn, local, mp, cos_tol, f, nullptr, &links);
  }
  const int nb = b.count;
  alignas(16) float shift[2 * kTemplateCapacity] = {};
  const float c = turn.c, s = turn.s;
  alignas(16) float bx[kTemplateCapacity] = {}, by[kTemplateCapacity] = {};
  for (int k = 0; k < nb; ++k) {
    const float dx = b.x[k] - t.from_x, dy = b.y[k] - t.from_y;
    bx[k] = c * dx - s * dy + t.to_x;
    by[k] = s * dx + c * dy + t.to_y;
  }
  const float inv_r2 = 1.0f / (mp.local_radius * mp.local_radius);
  for (int pass = 0; pass < mp.local_passes; ++pass) {
    if (static_cast<int>(links.size()) < mp.local_min_pairs) return;
    // Residuals of the pairs, and where they sit.
    float px[kTemplateCapacity], py[kTemplateCapacity], rx[kTemplateCapacity],
        ry[kTemplateCapacity];
    int pj[kTemplateCapacity];
    const int np = static_cast<int>(links.size());
    for (int p = 0; p < np; ++p) {
      const auto [i, j] = links[p];
      px[p] = bx[j], py[p] = by[j];
      rx[p] = a.x[i] - bx[j], ry[p] = a.y[i] - by[j];
      pj[p] = j;
    }
    Displacements(px, py, rx, ry, pj, np, bx, by, nb, mp.local_prior, inv_r2, shift);
    Hypothesis next{0, t, {}};
    next.paired = PairUnder(a, b, t, turn, local, mp, cos_tol, next.fit, shift, &next_links,
                            mp.pass_over ? best.paired : 0.0f);
    if (next.paired <= best.paired) return;
    best = next;
    out.push_back(best);
    links.swap(next_links);
  }
}

// Share of paired minutiae under each alignment given by the first pairs of `top` (and, for a
// `sparse` print, by every pair of minutiae), into `out`; the best of them is refitted to its
// pairs and paired once more (appended when it gains). Only alignments whose share reaches
// `keep` times the best count (MatchInOrder): the others may be passed over (share
// kPassedOver) once their bound shows they cannot.
void PairingScores(const MatchSet& a, const MatchSet& b, const std::vector<LocalPair>& top,
                   const std::vector<int>& order, const std::vector<float>& local,
                   const MatchParams& mp, bool sparse, float keep, std::vector<Hypothesis>& out) {
  out.clear();
  const float cos_tol = std::cos(mp.pair_angle);
  const int h = std::min<int>(mp.hypotheses, static_cast<int>(top.size()));
  const float same_angle = mp.same_alignment_angle;
  const float same_d2 = mp.same_alignment_distance * mp.same_alignment_distance;
  // The best so far (the first of the largest share) and its pairs.
  thread_local std::vector<std::pair<int, int>> links, best_links;
  thread_local std::vector<Turn> turns;  // of out's alignments, for the test of alike anchors
  turns.clear();
  std::size_t best_at = 0;
  const auto pair_under = [&](const Alignment& t) {
    Hypothesis hy{0, t, {}};
    const float floor = out.empty() ? 0.0f : keep * out[best_at].paired;
    const Turn turn = TurnOf(t.angle);
    hy.paired = PairUnder(a, b, t, turn, local, mp, cos_tol, hy.fit, nullptr, &links, floor);
    if (out.empty() || hy.paired > out[best_at].paired) {
      best_at = out.size();
      best_links.swap(links);
    }
    out.push_back(hy);
    turns.push_back(turn);
  };
  for (int q = 0; q < h; ++q) {
    const int ai = top[order[q]].i, bj = top[order[q]].j;
    const Alignment t{a.angle[ai] - b.angle[bj], b.x[bj], b.y[bj], a.x[ai], a.y[ai]};
    // An alignment that places this pair as one tried before does pairs alike: skipped.
    bool tried = false;
    for (std::size_t at = 0; at < out.size(); ++at) {
      const Hypothesis& o = out[at];
      if (std::fabs(AngleDiff(t.angle, o.alignment.angle)) > same_angle) continue;
      const float c = mp.pass_over ? turns[at].c : std::cos(o.alignment.angle);
      const float sn = mp.pass_over ? turns[at].s : std::sin(o.alignment.angle);
      const float dx = b.x[bj] - o.alignment.from_x, dy = b.y[bj] - o.alignment.from_y;
      const float ex = c * dx - sn * dy + o.alignment.to_x - a.x[ai];
      const float ey = sn * dx + c * dy + o.alignment.to_y - a.y[ai];
      if (ex * ex + ey * ey <= same_d2) {
        tried = true;
        break;
      }
    }
    if (tried) continue;
    pair_under(t);
  }
  // A sparse print's few local pairs often hold no right one: every pair of minutiae with
  // compatible directions is an anchor too.
  if (sparse) {
    const float cos_limit = std::cos(mp.max_direction_difference);
    for (int ai = 0; ai < a.count; ++ai) {
      for (int bj = 0; bj < b.count; ++bj) {
        if (a.cos_angle[ai] * b.cos_angle[bj] + a.sin_angle[ai] * b.sin_angle[bj] < cos_limit) {
          continue;
        }
        pair_under({a.angle[ai] - b.angle[bj], b.x[bj], b.y[bj], a.x[ai], a.y[ai]});
      }
    }
  }
  if (out.empty() || mp.refine_passes <= 0) return;
  Hypothesis best = out[best_at];
  for (int pass = 0; pass < mp.refine_passes && best.fit.pairs >= 3; ++pass) {
    Hypothesis next{0, Refit(best.alignment, best.fit), {}};
    next.paired = PairUnder(a, b, next.alignment, local, mp, cos_tol, next.fit, nullptr, &links,
                            mp.pass_over ? best.paired : 0.0f);
    if (next.paired <= best.paired) break;
    best = next;
    out.push_back(best);
    best_links.swap(links);
  }
  if (mp.local_passes > 0) PairLocally(a, b, local, mp, cos_tol, best, best_links, out);
}

// Alignments found by a search of the two prints' flow grids, each paired, refitted to its
// pairs and paired again (the better kept).
const std::vector<Hypothesis>& FlowAlignedHypotheses(const MatchSet& a, const MatchSet& b,
                                                     const std::vector<float>& local,
                                                     const MatchParams& mp) {
  thread_local std::vector<Hypothesis> out;
  out.clear();
  const FlowSearchParams p{mp.flow_search_angle, mp.flow_search_step, mp.flow_search_reach,
                           mp.flow_search_margin, mp.flow_search_cells};
  Alignment found[4];
  const int n =
      SearchFlowAlignments(a.flow, b.flow, p, found, std::min(4, mp.flow_search_alignments));
  const float cos_tol = std::cos(mp.pair_angle);
  for (int q = 0; q < n; ++q) {
    Hypothesis hy{0, found[q], {}};
    hy.paired = PairUnder(a, b, hy.alignment, local, mp, cos_tol, hy.fit);
    if (hy.fit.pairs >= 3) {
      Hypothesis next{0, Refit(hy.alignment, hy.fit), {}};
      next.paired = PairUnder(a, b, next.alignment, local, mp, cos_tol, next.fit);
      if (next.paired > hy.paired) hy = next;
    }
    out.push_back(hy);
  }
  return out;
}

// Pairs averaged for the score: more with more minutiae, up to max_pairs.
int PairsAveraged(int na, int nb, const MatchParams& mp, int max_pairs) {
  const float z = Sigmoid(static_cast<float>(std::min(na, nb)), mp.pairs_mu, mp.pairs_tau);
  // Rounded half up, as std::lround rounds a value of 0 or more, without the library call:
  // the fraction x - int(x) is exact.
  const float x = z * static_cast<float>(max_pairs - mp.min_pairs);
  const int whole = static_cast<int>(x);
  return mp.min_pairs + whole + (x - static_cast<float>(whole) >= 0.5f ? 1 : 0);
}

// The ridge flow weighs in. A set without any flow (none coherent enough) is judged on its
// minutiae alone.
bool UsesFlow(const MatchSet& a, const MatchSet& b, const MatchParams& mp) {
  return mp.flow_floor < 1 && !a.flow.empty() && !b.flow.empty();
}

// Either set has too few usable cylinders for the relaxation to weigh (see MatchParams).
bool Sparse(const MatchSet& a, const MatchSet& b, const MatchParams& mp) {
  int usable_a = 0, usable_b = 0;
  for (int i = 0; i < a.count; ++i)
    usable_a += a.usable(i);
  for (int j = 0; j < b.count; ++j)
    usable_b += b.usable(j);
  return std::min(usable_a, usable_b) < mp.sparse_cylinders;
}

// The first look at a and b, whose cylinders CompareLocalPairs has compared into s.local (see
// FirstLook); `top` receives its pairs.
float LookAtBestPairs(const MatchSet& a, const MatchSet& b, const MatchParams& mp, int np,
                      bool sparse, MatchScratch& s, std::vector<LocalPair>& top, bool wide) {
  if (mp.consolidation == 1 || sparse) return std::numeric_limits<float>::infinity();
  if (!ChooseLocalPairs(mp, np, mp.first_look_candidates, s.local, top)) return 0;
  return RelaxEstimate(a, b, top.data(), static_cast<int>(top.size()), mp, np, s, wide);
}

// The bucket the next first look keeps its pairs from (LocalScratch::look_from), after one whose
// choice read from bucket s.low: a few buckets under the buckets the looks reach, down at once
// where one reaches lower, up slowly, so that few looks need the full stage (exact either way).
void FollowLowestBucket(LocalScratch& s) {
  constexpr int kMargin = 4, kDown = 8;
  const int reached = s.low - kMargin;
  if (s.look_from == 0) {
    s.look_from = std::max(0, reached);
  } else if (reached < s.look_from) {
    s.look_from = std::max(0, s.look_from - kDown);
  } else {
    ++s.look_from;
  }
}

// The factor a flow agreement `mean` puts on a score: 0 at `floor` and under, 1 at full
// agreement, squared.
float FlowFactor(float mean, float floor) {
  const float f = std::clamp((mean - floor) / (1 - floor), 0.0f, 1.0f);
  return f * f;
}

// The product of pairing, relaxation and flow agreement, the largest over the alignments whose
// share reaches mp.flow_candidates of `best_paired`; into `result` the alignment that gives
// it (the first in `hyps` of those that do; the first of them all when none is above 0) and
// its flow. The flow agreement is at most 1, so an alignment's pairing and relaxation bound
// its product: alignments are taken in order of that bound, and the flow is compared only
// under those that could still give the largest (once under each alignment). With `max_flow`
// the flow is compared under all of them, and the best agreement raised into it.
float WeighByFlow(const MatchSet& a, const MatchSet& b, const MatchParams& mp,
                  const std::vector<Hypothesis>& hyps, float relaxed, bool sparse,
                  float best_paired, MatchResult& result, float* max_flow = nullptr) {
  struct Candidate {
    float bound;
    int at;
  };
  thread_local std::vector<Candidate> order;
  order.clear();
  for (int h = 0; h < static_cast<int>(hyps.size()); ++h) {
    const float paired = hyps[h].paired;
    if (paired <= 0 || paired < mp.flow_candidates * best_paired) continue;
    order.push_back({paired * relaxed, h});
  }
  if (order.empty()) return 0;
  const int first = order.front().at;
  if (mp.pass_over) {
    std::sort(order.begin(), order.end(), [](const Candidate& x, const Candidate& y) {
      return x.bound > y.bound || (x.bound == y.bound && x.at < y.at);
    });
  }
  struct Flowed {
    Alignment t;
    FlowAgreement flow;
  };
  thread_local std::vector<Flowed> flowed;
  flowed.clear();
  float best = 0;
  int best_at = -1;
  FlowAgreement best_flow;
  for (const Candidate& c : order) {
    const bool cannot_win =
        mp.pass_over && (c.bound < best || (c.bound == best && (best == 0 || c.at > best_at)));
    if (cannot_win && !max_flow) break;
    const Alignment& t = hyps[c.at].alignment;
    const auto same = std::find_if(flowed.begin(), flowed.end(), [&](const Flowed& f) {
      return mp.pass_over && std::memcmp(&f.t, &t, sizeof(Alignment)) == 0;
    });
    const FlowAgreement flow = same != flowed.end()
                                   ? same->flow
                                   : flowed.emplace_back(t, CompareFlow(a.flow, b.flow, t)).flow;
    if (max_flow) *max_flow = std::max(*max_flow, flow.mean());
    if (cannot_win) continue;
    float v = c.bound * FlowFactor(flow.mean(), mp.flow_floor);
    if (sparse) v *= FlowFactor(flow.mean(), mp.sparse_flow_floor);
    if (v > best || (v == best && v > 0 && c.at < best_at)) {
      best = v;
      best_at = c.at;
      best_flow = flow;
    }
  }
  result.aligned = true;
  if (best > 0) {
    result.alignment = hyps[best_at].alignment;
    result.flow_overlap = best_flow.overlap;
    result.flow_mean = best_flow.mean();
  } else {
    result.alignment = hyps[first].alignment;
  }
  return best;
}

// Sets a and b in the order given (MatchSets chooses it).
MatchResult MatchInOrder(const MatchSet& a, const MatchSet& b, const MatchParams& mp,
                         MatchScratch& s, bool want_pairs, float first_look_floor,
                         const std::function<void()>* before_flow) {
  MatchResult result;
  const int na = a.count, nb = b.count;
  if (na == 0 || nb == 0) return result;
  const int np = PairsAveraged(na, nb, mp, mp.max_pairs);
  const bool use_flow = UsesFlow(a, b, mp);
  const bool sparse = use_flow && Sparse(a, b, mp);

  // The best one-to-one pairs of alike cylinders.
  const bool keep_local = mp.local_weight > 0;  // the pairing weighs by local similarity
  if (keep_local) s.similarity.resize(static_cast<std::size_t>(na) * nb);
  thread_local std::vector<LocalPair> top;
  const int look_np = first_look_floor > 0 ? PairsAveraged(na, nb, mp, mp.first_look_max_pairs) : 0;
  const std::size_t look_head = 4 * static_cast<std::size_t>(std::max(1, mp.first_look_candidates));
  // An identification's first look reads only its best keys: the local stage leaves out the
  // pairs under a bucket a little below those the last looks read (the same choice where enough
  // pairs lie above it; the full stage again where not, or where the pair goes past the look and
  // the full choice needs more of them).
  bool looked = false;
  if (first_look_floor > 0 && s.prepared && !keep_local && mp.consolidation != 1 && !sparse) {
    const std::size_t above =
        CompareLocalPairsFrom(a, b, mp, s.local, *s.prepared, s.local.look_from);
    if (above >= look_head) {
      const float look = LookAtBestPairs(a, b, mp, look_np, sparse, s, top, true);
      FollowLowestBucket(s.local);
      if (look < first_look_floor) {
        result.settled = true;
        return result;
      }
      looked = true;
      if (above < 4 * static_cast<std::size_t>(std::max(1, mp.relaxation_candidates))) {
        looked = CompareLocalPairs(a, b, mp, s.local, nullptr, s.prepared) > 0;
      }
    }
  }
  const std::size_t kept =
      looked ? 1
             : CompareLocalPairs(a, b, mp, s.local, keep_local ? s.similarity.data() : nullptr,
                                 s.prepared);
  if (kept == 0) return result;
  if (first_look_floor > 0 && !looked) {
    const float look = LookAtBestPairs(a, b, mp, look_np, sparse, s, top, true);
    if (s.prepared && kept >= look_head && mp.consolidation != 1 && !sparse) {
      FollowLowestBucket(s.local);
    }
    if (look < first_look_floor) {
      result.settled = true;
      return result;
    }
  }
  if (before_flow) (*before_flow)();
  if (!ChooseLocalPairs(mp, np, mp.relaxation_candidates, s.local, top)) return result;
  const int nr = static_cast<int>(top.size());

  const float relaxation = Relax(a, b, top.data(), nr, mp, np, s);
  const int take = std::min(np, nr);
  result.raw = relaxation;
  if (mp.consolidation != 0) {
    if (!mp.hypotheses_by_relaxation) {
      for (int t = 0; t < nr; ++t)
        s.order[t] = t;
    }
    // Under each alignment whose pairing comes near the best, the ridge flow of the overlap
    // must agree too: minutiae of different fingers can pair by chance, their flow rarely does.
    thread_local std::vector<Hypothesis> hyps;
    // Without the flow only the best alignment counts.
    const float keep = !mp.pass_over ? 0.0f : use_flow ? std::min(1.0f, mp.flow_candidates) : 1.0f;
    PairingScores(a, b, top, s.order, s.similarity, mp, sparse, keep, hyps);
    // A sparse print's relaxation has too few pairs to weigh: its flow stands in (below).
    const float relaxed = mp.consolidation == 1 || sparse ? 1.0f : std::min(1.0f, 8 * result.raw);
    float best_paired = 0;
    for (const Hypothesis& hy : hyps)
      best_paired = std::max(best_paired, hy.paired);
    float best = 0;
    if (use_flow) {
      // No alignment of the minutiae that the flow confirms, and a relaxation as weak as most
      // impostors': alignments from the flow alone are tried too.
      const bool may_search =
          !sparse && mp.flow_search_below > 0 && relaxation < mp.flow_search_relaxation;
      float best_flow = -1;
      best = WeighByFlow(a, b, mp, hyps, relaxed, sparse, best_paired, result,
                         may_search ? &best_flow : nullptr);
      if (may_search && best_flow < mp.flow_search_below) {
        for (const Hypothesis& hy : FlowAlignedHypotheses(a, b, s.similarity, mp)) {
          if (hy.paired <= 0) continue;
          const FlowAgreement flow = CompareFlow(a.flow, b.flow, hy.alignment);
          const float v = hy.paired * relaxed * FlowFactor(flow.mean(), mp.flow_floor);
          if (v > best) result.flow_overlap = flow.overlap, result.flow_mean = flow.mean();
          if (v > best || !result.aligned) {
            result.alignment = hy.alignment;
            result.aligned = true;
          }
          best = std::max(best, v);
        }
      }
    } else {
      for (const Hypothesis& hy : hyps) {
        if (hy.paired == kPassedOver) continue;
        const float v = hy.paired * relaxed;
        if (v > best || !result.aligned) {
          result.alignment = hy.alignment;
          result.aligned = hy.paired > 0;
        }
        best = std::max(best, v);
      }
    }
    result.raw = mp.consolidation == 1 ? best : std::sqrt(best);
    // The ridge periods under the alignment chosen: evidence the minutiae do not give.
    if (use_flow && result.aligned && best > 0 && mp.period_cells > 0) {
      result.period = ComparePeriods(a.flow, b.flow, result.alignment);
      result.raw = std::min(1.0f, result.raw * PeriodFactor(result.period, mp));
    }
  }
  if (want_pairs) {
    for (int q = 0; q < take; ++q) {
      const int t = s.order[q];
      result.pairs.push_back({top[t].i, top[t].j, s.lambda[t]});
    }
  }
  return result;
}

// A strict order of set contents: the set with more minutiae first, then by positions and
// directions (two sets that are equal in these compare alike either way round).
bool ComesFirst(const MatchSet& a, const MatchSet& b) {
  if (a.count != b.count) return a.count > b.count;
  const auto n = static_cast<std::size_t>(a.count);
  for (const auto field : {&MatchSet::x, &MatchSet::y, &MatchSet::angle}) {
    const auto& u = a.*field;
    const auto& v = b.*field;
    for (std::size_t k = 0; k < n; ++k) {
      if (u[k] != v[k]) return u[k] < v[k];
    }
  }
  return false;
}

// The result of comparing b with a, told as that of a with b.
void Swap(MatchResult& r) {
  for (MatchedPair& p : r.pairs)
    std::swap(p.a, p.b);
  const Alignment t = r.alignment;
  r.alignment = {-t.angle, t.to_x, t.to_y, t.from_x, t.from_y};
}

}  // namespace

MatchResult MatchSets(const MatchSet& a, const MatchSet& b, const MatchParams& mp, MatchScratch& s,
                      bool want_pairs, float first_look_floor,
                      const std::function<void()>* before_flow) {
  // The score does not depend on which set is given first: the sets are taken in an order of
  // their contents (comparing both ways and averaging costs twice as much; see README).
  if (mp.symmetry == 2) {
    MatchResult r = MatchInOrder(a, b, mp, s, want_pairs, first_look_floor, before_flow);
    const MatchResult back = MatchInOrder(b, a, mp, s, false, first_look_floor, before_flow);
    r.raw = 0.5f * (r.raw + back.raw);
    r.settled = r.settled && back.settled;
    return r;
  }
  if (mp.symmetry == 0 || !ComesFirst(b, a)) {
    return MatchInOrder(a, b, mp, s, want_pairs, first_look_floor, before_flow);
  }
  MatchResult r = MatchInOrder(b, a, mp, s, want_pairs, first_look_floor, before_flow);
  Swap(r);
  return r;
}

float FirstLook(const MatchSet& a, const MatchSet& b, const MatchParams& mp, MatchScratch& s,
                bool wide) {
  if (mp.symmetry == 1 && ComesFirst(b, a)) return FirstLook(b, a, mp, s, wide);
  if (a.count == 0 || b.count == 0) return 0;
  const bool sparse = UsesFlow(a, b, mp) && Sparse(a, b, mp);
  if (mp.consolidation == 1 || sparse) return std::numeric_limits<float>::infinity();
  thread_local std::vector<LocalPair> top;
  if (CompareLocalPairs(a, b, mp, s.local, nullptr, s.prepared) == 0) return 0;
  return LookAtBestPairs(a, b, mp, PairsAveraged(a.count, b.count, mp, mp.first_look_max_pairs),
                         sparse, s, top, wide);
}

}  // namespace fpengine
