// Relaxation of the local pairs (Local Similarity Sort with Relaxation): exact, and the first
// look's estimate.

#include "relaxation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "angle_lanes.h"
#include "cpu_features.h"
#include "plane.h"

namespace fpengine {
namespace {

#if defined(FPENGINE_AVX512)
// Sixteen-lane forms (the masked ones: GCC 12 warns about the unmasked ones' undefined
// source).
constexpr __mmask16 kAll16 = 0xFFFF;

// ExpLanes in sixteen lanes, for the first look's estimate only (fused multiply-adds: not the
// same bits).
__attribute__((target("avx512f"))) inline __m512 Exp16(__m512 x) {
  x = _mm512_maskz_min_ps(kAll16, _mm512_maskz_max_ps(kAll16, x, _mm512_set1_ps(-87.0f)),
                          _mm512_set1_ps(88.0f));
  const __m512 n = _mm512_maskz_roundscale_ps(kAll16, _mm512_mul_ps(x, _mm512_set1_ps(1.44269504f)),
                                              _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m512 f = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693359375f), x);
  f = _mm512_fmadd_ps(n, _mm512_set1_ps(2.12194440e-4f), f);
  __m512 p = _mm512_set1_ps(1.0f / 720);
  for (const float c : {1.0f / 120, 1.0f / 24, 1.0f / 6, 0.5f, 1.0f, 1.0f})
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(c));
  return _mm512_maskz_scalef_ps(kAll16, p, n);
}

// Exact sixteen-lane forms: the operations of angle_lanes.h one for one, each rounded on its
// own (the rounding forms keep the compiler from fusing a product into a sum), so every lane
// equals the four-lane and scalar results to the bit.
constexpr int kRound = _MM_FROUND_CUR_DIRECTION;

__attribute__((target("avx512f"))) inline __m512 Mul16(__m512 a, __m512 b) {
  return _mm512_maskz_mul_round_ps(kAll16, a, b, kRound);
}
__attribute__((target("avx512f"))) inline __m512 Add16(__m512 a, __m512 b) {
  return _mm512_maskz_add_round_ps(kAll16, a, b, kRound);
}
__attribute__((target("avx512f"))) inline __m512 Sub16(__m512 a, __m512 b) {
  return _mm512_maskz_sub_round_ps(kAll16, a, b, kRound);
}

// FastAtan2Lanes in sixteen lanes.
__attribute__((target("avx512f"))) inline __m512 Atan2_16(__m512 y, __m512 x) {
  const __m512 zero = _mm512_setzero_ps();
  const __m512 ax = _mm512_abs_ps(x), ay = _mm512_abs_ps(y);
  const __m512 mx = _mm512_maskz_max_ps(kAll16, ax, ay), mn = _mm512_maskz_min_ps(kAll16, ax, ay);
  const __mmask16 none = _mm512_cmp_ps_mask(mx, zero, _CMP_EQ_OQ);
  const __m512 t = _mm512_maskz_div_round_ps(
      kAll16, mn, _mm512_mask_mov_ps(mx, none, _mm512_set1_ps(1.0f)), kRound);
  const __m512 t2 = Mul16(t, t);
  __m512 r = Mul16(_mm512_set1_ps(-0.0464964749f), t2);
  r = Mul16(Add16(r, _mm512_set1_ps(0.15931422f)), t2);
  r = Mul16(Mul16(Sub16(r, _mm512_set1_ps(0.327622764f)), t2), t);
  r = Add16(r, t);
  r = _mm512_mask_mov_ps(r, _mm512_cmp_ps_mask(ay, ax, _CMP_GT_OQ),
                         Sub16(_mm512_set1_ps(1.57079637f), r));
  r = _mm512_mask_mov_ps(r, _mm512_cmp_ps_mask(x, zero, _CMP_LT_OQ),
                         Sub16(_mm512_set1_ps(3.14159274f), r));
  const __m512i sign = _mm512_maskz_mov_epi32(_mm512_cmp_ps_mask(y, zero, _CMP_LT_OQ),
                                              _mm512_set1_epi32(static_cast<int>(0x80000000u)));
  r = _mm512_castsi512_ps(_mm512_xor_epi32(_mm512_castps_si512(r), sign));  // -r where y < 0
  return _mm512_maskz_mov_ps(static_cast<__mmask16>(~none), r);
}

// AngleDiffLanes in sixteen lanes (sums and differences only: exact as they stand).
__attribute__((target("avx512f"))) inline __m512 AngleDiff16(__m512 a, __m512 b) {
  const __m512 turn = _mm512_set1_ps(2 * kPi);
  const __m512 d = Sub16(a, b);
  const __m512 e = _mm512_mask_mov_ps(d, _mm512_cmp_ps_mask(d, _mm512_set1_ps(-kPi), _CMP_LT_OQ),
                                      Add16(d, turn));
  return _mm512_mask_mov_ps(e, _mm512_cmp_ps_mask(e, _mm512_set1_ps(kPi), _CMP_GE_OQ),
                            Sub16(e, turn));
}

// Every two pairs t < k of the first nr <= kWidePairs (in order of k: the first nr (nr - 1) / 2
// are those of nr pairs).
constexpr int kWidePairs = 32;
struct PairOrder {
  std::array<std::int32_t, kWidePairs*(kWidePairs - 1) / 2 + 16> t{}, k{};
};
constexpr PairOrder kPairOrder = [] {
  PairOrder o{};
  int p = 0;
  for (int k = 1; k < kWidePairs; ++k) {
    for (int t = 0; t < k; ++t, ++p)
      o.t[p] = t, o.k[p] = k;
  }
  return o;
}();

// The three differences of Relax's compatibility for every two of the first nr pairs (nr <=
// kWidePairs; positions and directions in arrays of kWidePairs), sixteen at a time, with the
// four-lane loop's operations lane for lane; near[g] has bit q set where pair 16 g + q is within
// the cuts. The exponentials are left to the caller, one pair at a time as there.
__attribute__((target("avx512f"))) void CompatibilityDifferencesWide(const float* const gathered[6],
                                                                     int nr, float distance_cut,
                                                                     float angle_cut, float* d1s,
                                                                     float* d2s, float* d3s,
                                                                     std::uint16_t* near) {
  __m512 low[6], high[6];
  for (int v = 0; v < 6; ++v) {
    low[v] = _mm512_loadu_ps(gathered[v]);
    high[v] = _mm512_loadu_ps(gathered[v] + 16);
  }
#define take(v, idx) _mm512_permutex2var_ps(low[v], idx, high[v])
  const int count = nr * (nr - 1) / 2;
  const __m512 cut_d = _mm512_set1_ps(distance_cut), cut_a = _mm512_set1_ps(angle_cut);
  for (int p0 = 0, g = 0; p0 < count; p0 += 16, ++g) {
    const __m512i vt = _mm512_loadu_si512(&kPairOrder.t[p0]);
    const __m512i vk = _mm512_loadu_si512(&kPairOrder.k[p0]);
    const auto lanes = static_cast<__mmask16>(count - p0 >= 16 ? 0xFFFF : (1u << (count - p0)) - 1);
    // gathered: ax, ay, bx, by, aa, ba
    const __m512 dxa = Sub16(take(0, vk), take(0, vt)), dya = Sub16(take(1, vk), take(1, vt));
    const __m512 dxb = Sub16(take(2, vk), take(2, vt)), dyb = Sub16(take(3, vk), take(3, vt));
    const __m512 da =
        _mm512_maskz_sqrt_round_ps(kAll16, Add16(Mul16(dxa, dxa), Mul16(dya, dya)), kRound);
    const __m512 db =
        _mm512_maskz_sqrt_round_ps(kAll16, Add16(Mul16(dxb, dxb), Mul16(dyb, dyb)), kRound);
    const __m512 d1 = _mm512_abs_ps(Sub16(da, db));
    const __m512 aat = take(4, vt), bat = take(5, vt);
    const __m512 d2 =
        _mm512_abs_ps(AngleDiff16(AngleDiff16(aat, take(4, vk)), AngleDiff16(bat, take(5, vk))));
    const __m512 ra = AngleDiff16(aat, Atan2_16(dya, dxa));
    const __m512 rb = AngleDiff16(bat, Atan2_16(dyb, dxb));
    const __m512 d3 = _mm512_abs_ps(AngleDiff16(ra, rb));
    near[g] = _mm512_mask_cmp_ps_mask(_mm512_mask_cmp_ps_mask(lanes, d1, cut_d, _CMP_LE_OS), d2,
                                      cut_a, _CMP_LE_OS);
    _mm512_storeu_ps(d1s + p0, d1);
    _mm512_storeu_ps(d2s + p0, d2);
    _mm512_storeu_ps(d3s + p0, d3);
  }
#undef take
}

// The positions and directions of the first nr <= kWidePairs pairs of `top` as columns ax, ay,
// bx, by, aa, ba of kWidePairs entries (zero past nr), for CompatibilityDifferencesWide.
struct PairColumns {
  alignas(64) float v[6][kWidePairs] = {};
  PairColumns(const MatchSet& a, const MatchSet& b, const LocalPair* top, int nr) {
    for (int t = 0; t < nr; ++t) {
      v[0][t] = a.x[top[t].i], v[1][t] = a.y[top[t].i], v[2][t] = b.x[top[t].j];
      v[3][t] = b.y[top[t].j], v[4][t] = a.angle[top[t].i], v[5][t] = b.angle[top[t].j];
    }
  }
};

// Relax's estimate for at most sixteen pairs: the exact differences sixteen pairs of pairs at a
// time, their exponentials sixteen at a time too, and each iteration in registers.
__attribute__((target("avx512f"))) float RelaxEstimateWide(const MatchSet& a, const MatchSet& b,
                                                           const LocalPair* top, int nr,
                                                           const MatchParams& mp, int np) {
  constexpr int kLanes = 16;
  const PairColumns columns(a, b, top, nr);
  alignas(64) float sim[kLanes] = {};
  for (int t = 0; t < nr; ++t)
    sim[t] = top[t].sim;
  const float* const column[6] = {columns.v[0], columns.v[1], columns.v[2],
                                  columns.v[3], columns.v[4], columns.v[5]};
  constexpr int kMost = kLanes * (kLanes - 1) / 2 + 8;  // whole groups of sixteen
  alignas(64) float d1s[kMost], d2s[kMost], d3s[kMost];
  std::uint16_t near[kMost / 16];
  CompatibilityDifferencesWide(
      column, nr, SigmoidNegligibleFrom(mp.rho_distance_mu, mp.rho_distance_tau),
      SigmoidNegligibleFrom(mp.rho_angle_mu, mp.rho_angle_tau), d1s, d2s, d3s, near);
  const __m512 td = _mm512_set1_ps(-mp.rho_distance_tau), ta = _mm512_set1_ps(-mp.rho_angle_tau);
  const __m512 md = _mm512_set1_ps(mp.rho_distance_mu), ma = _mm512_set1_ps(mp.rho_angle_mu);
  const __m512 one = _mm512_set1_ps(1.0f);
  alignas(64) float rho[kLanes][kLanes] = {};
  const int count = nr * (nr - 1) / 2;
  alignas(64) float found[kMost];
  for (int p0 = 0, g = 0; p0 < count; p0 += kLanes, ++g) {
    // 1 / ((1 + e1)(1 + e2)(1 + e3)): the three sigmoids' product, one division.
    const __m512 e1 = Exp16(_mm512_mul_ps(td, _mm512_sub_ps(_mm512_load_ps(d1s + p0), md)));
    const __m512 e2 = Exp16(_mm512_mul_ps(ta, _mm512_sub_ps(_mm512_load_ps(d2s + p0), ma)));
    const __m512 e3 = Exp16(_mm512_mul_ps(ta, _mm512_sub_ps(_mm512_load_ps(d3s + p0), ma)));
    const __m512 den = _mm512_mul_ps(_mm512_mul_ps(_mm512_add_ps(one, e1), _mm512_add_ps(one, e2)),
                                     _mm512_add_ps(one, e3));
    _mm512_store_ps(found + p0, _mm512_maskz_div_ps(near[g], one, den));
  }
  for (int p = 0; p < count; ++p)
    rho[kPairOrder.t[p]][kPairOrder.k[p]] = rho[kPairOrder.k[p]][kPairOrder.t[p]] = found[p];
  const float w = mp.relaxation_weight;
  const __m512 vw = _mm512_set1_ps(w);
  const __m512 vshare = _mm512_set1_ps(nr > 1 ? (1 - w) / static_cast<float>(nr - 1) : 0.0f);
  alignas(64) float lambda[kLanes];
  // The relaxed similarities stay in a register; each iteration adds the sixteen rows (those
  // past nr are zero) in four independent sums.
  __m512 l = _mm512_load_ps(sim);
  for (int it = 0; it < mp.relaxation_iterations; ++it) {
    __m512 sums[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(),
                      _mm512_setzero_ps()};
    for (int k = 0; k < kLanes; ++k) {
      const __m512 lk = _mm512_maskz_permutexvar_ps(kAll16, _mm512_set1_epi32(k), l);
      sums[k % 4] = _mm512_fmadd_ps(_mm512_load_ps(rho[k]), lk, sums[k % 4]);
    }
    const __m512 sum =
        _mm512_add_ps(_mm512_add_ps(sums[0], sums[1]), _mm512_add_ps(sums[2], sums[3]));
    l = _mm512_fmadd_ps(vw, l, _mm512_mul_ps(vshare, sum));
  }
  _mm512_store_ps(lambda, l);
  if (np >= nr) {
    float sum = 0;
    for (int t = 0; t < nr; ++t)
      sum += lambda[t];
    return sum / static_cast<float>(np);
  }
  // The np pairs that kept most of their similarity.
  int order[kLanes];
  for (int t = 0; t < nr; ++t)
    order[t] = t;
  std::sort(order, order + nr,
            [&](int x, int y) { return lambda[x] / sim[x] > lambda[y] / sim[y]; });
  float sum = 0;
  for (int q = 0; q < np; ++q)
    sum += lambda[order[q]];
  return sum / static_cast<float>(np);
}
#endif

}  // namespace

float Relax(const MatchSet& a, const MatchSet& b, const LocalPair* top, int nr,
            const MatchParams& mp, int np, MatchScratch& s, bool estimate, bool wide) {
  // Rows of rho and the lambdas are read four at a time: room for a partial last group.
  constexpr int kPad = 4;
  s.rho.assign(static_cast<std::size_t>(nr) * nr + kPad, 0.0f);
  // Differences beyond these make a factor under 1e-6: the pair is left incompatible (rho 0)
  // without the exponentials and arc tangents; the scores move by less than 1e-7.
  const float distance_cut = SigmoidNegligibleFrom(mp.rho_distance_mu, mp.rho_distance_tau);
  const float angle_cut = SigmoidNegligibleFrom(mp.rho_angle_mu, mp.rho_angle_tau);
  // The chosen minutiae's positions and directions in order of `top`, padded.
  s.gathered.assign(6 * static_cast<std::size_t>(nr + kPad), 0.0f);
  float* ax = s.gathered.data();
  float* ay = ax + nr + kPad;
  float* bx = ay + nr + kPad;
  float* by = bx + nr + kPad;
  float* aa = by + nr + kPad;
  float* ba = aa + nr + kPad;
  for (int t = 0; t < nr; ++t) {
    ax[t] = a.x[top[t].i], ay[t] = a.y[top[t].i], aa[t] = a.angle[top[t].i];
    bx[t] = b.x[top[t].j], by[t] = b.y[top[t].j], ba[t] = b.angle[top[t].j];
  }
#if defined(FPENGINE_AVX512)
  static const bool avx512 = HasAvx512();
  const bool sixteen = wide && avx512 && !estimate && nr <= kWidePairs;
  if (sixteen) {
    // Sixteen pairs of pairs at a time, branch-free, the same values as below.
    const PairColumns g(a, b, top, nr);
    const float* const columns[6] = {g.v[0], g.v[1], g.v[2], g.v[3], g.v[4], g.v[5]};
    constexpr int kMost = kWidePairs * (kWidePairs - 1) / 2 + 16;
    alignas(64) float d1s[kMost], d2s[kMost], d3s[kMost];
    std::uint16_t near[kMost / 16];
    CompatibilityDifferencesWide(columns, nr, distance_cut, angle_cut, d1s, d2s, d3s, near);
    const int count = nr * (nr - 1) / 2;
    for (int p0 = 0, grp = 0; p0 < count; p0 += 16, ++grp) {
      for (unsigned m = near[grp]; m != 0; m &= m - 1) {
        const int p = p0 + std::countr_zero(m);
        const int t = kPairOrder.t[p], k = kPairOrder.k[p];
        const float r = Sigmoid(d1s[p], mp.rho_distance_mu, mp.rho_distance_tau) *
                        Sigmoid(d2s[p], mp.rho_angle_mu, mp.rho_angle_tau) *
                        Sigmoid(d3s[p], mp.rho_angle_mu, mp.rho_angle_tau);
        s.rho[t * nr + k] = s.rho[k * nr + t] = r;
      }
    }
  }
  for (int t = 0; t < nr && !sixteen; ++t) {
#else
  (void)wide;
  for (int t = 0; t < nr; ++t) {
#endif
#if defined(__SSE2__)
    // Four pairs at a time: the distance test, then the direction test, then the radial angles,
    // each for the lanes still in play (the same arithmetic as one at a time, angle_lanes.h);
    // most pairs fail the first test. Only the exponentials are taken one pair at a time.
    const __m128 vax = _mm_set1_ps(ax[t]), vay = _mm_set1_ps(ay[t]);
    const __m128 vbx = _mm_set1_ps(bx[t]), vby = _mm_set1_ps(by[t]);
    const __m128 vaa = _mm_set1_ps(aa[t]), vba = _mm_set1_ps(ba[t]);
    alignas(16) float d1s[kPad], d2s[kPad], d3s[kPad];
    for (int k0 = t + 1; k0 < nr; k0 += kPad) {
      const __m128 vdxa = _mm_sub_ps(_mm_loadu_ps(ax + k0), vax);
      const __m128 vdya = _mm_sub_ps(_mm_loadu_ps(ay + k0), vay);
      const __m128 vdxb = _mm_sub_ps(_mm_loadu_ps(bx + k0), vbx);
      const __m128 vdyb = _mm_sub_ps(_mm_loadu_ps(by + k0), vby);
      const __m128 da = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(vdxa, vdxa), _mm_mul_ps(vdya, vdya)));
      const __m128 db = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(vdxb, vdxb), _mm_mul_ps(vdyb, vdyb)));
      const __m128 d1 = AbsLanes(_mm_sub_ps(da, db));
      auto near =
          static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(d1, _mm_set1_ps(distance_cut))));
      near &= (1u << std::min(kPad, nr - k0)) - 1;  // lanes past the last pair
      if (near == 0) continue;
      const __m128 d2 = AbsLanes(AngleDiffLanes(AngleDiffLanes(vaa, _mm_loadu_ps(aa + k0)),
                                                AngleDiffLanes(vba, _mm_loadu_ps(ba + k0))));
      near &= static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(d2, _mm_set1_ps(angle_cut))));
      if (near == 0) continue;
      const __m128 ra = AngleDiffLanes(vaa, FastAtan2Lanes(vdya, vdxa));
      const __m128 rb = AngleDiffLanes(vba, FastAtan2Lanes(vdyb, vdxb));
      const __m128 d3 = AbsLanes(AngleDiffLanes(ra, rb));
      if (estimate) {
        // 1 / ((1 + e1)(1 + e2)(1 + e3)): the three sigmoids' product, one division.
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 td = _mm_set1_ps(-mp.rho_distance_tau), ta = _mm_set1_ps(-mp.rho_angle_tau);
        const __m128 md = _mm_set1_ps(mp.rho_distance_mu), ma = _mm_set1_ps(mp.rho_angle_mu);
        const __m128 e1 = ExpLanes(_mm_mul_ps(td, _mm_sub_ps(d1, md)));
        const __m128 e2 = ExpLanes(_mm_mul_ps(ta, _mm_sub_ps(d2, ma)));
        const __m128 e3 = ExpLanes(_mm_mul_ps(ta, _mm_sub_ps(d3, ma)));
        const __m128 den =
            _mm_mul_ps(_mm_mul_ps(_mm_add_ps(one, e1), _mm_add_ps(one, e2)), _mm_add_ps(one, e3));
        _mm_store_ps(d1s, _mm_div_ps(one, den));
        for (; near != 0; near &= near - 1) {
          const int q = std::countr_zero(near), k = k0 + q;
          s.rho[t * nr + k] = s.rho[k * nr + t] = d1s[q];
        }
        continue;
      }
      _mm_store_ps(d1s, d1);
      _mm_store_ps(d2s, d2);
      _mm_store_ps(d3s, d3);
      for (; near != 0; near &= near - 1) {
        const int q = std::countr_zero(near), k = k0 + q;
        const float r = Sigmoid(d1s[q], mp.rho_distance_mu, mp.rho_distance_tau) *
                        Sigmoid(d2s[q], mp.rho_angle_mu, mp.rho_angle_tau) *
                        Sigmoid(d3s[q], mp.rho_angle_mu, mp.rho_angle_tau);
        s.rho[t * nr + k] = s.rho[k * nr + t] = r;
      }
    }
#else
    for (int k = t + 1; k < nr; ++k) {
      const float dx_a = ax[k] - ax[t], dy_a = ay[k] - ay[t];
      const float dx_b = bx[k] - bx[t], dy_b = by[k] - by[t];
      const float da = std::sqrt(dx_a * dx_a + dy_a * dy_a);
      const float db = std::sqrt(dx_b * dx_b + dy_b * dy_b);
      const float d1 = std::fabs(da - db);
      if (!(d1 <= distance_cut)) continue;
      const float d2 = std::fabs(AngleDiff(AngleDiff(aa[t], aa[k]), AngleDiff(ba[t], ba[k])));
      if (d2 > angle_cut) continue;
      const float ra = AngleDiff(aa[t], FastAtan2(dy_a, dx_a));
      const float rb = AngleDiff(ba[t], FastAtan2(dy_b, dx_b));
      const float d3 = std::fabs(AngleDiff(ra, rb));
      const float r = Sigmoid(d1, mp.rho_distance_mu, mp.rho_distance_tau) *
                      Sigmoid(d2, mp.rho_angle_mu, mp.rho_angle_tau) *
                      Sigmoid(d3, mp.rho_angle_mu, mp.rho_angle_tau);
      s.rho[t * nr + k] = s.rho[k * nr + t] = r;
    }
#endif
  }
  s.lambda.assign(static_cast<std::size_t>(nr) + kPad, 0.0f);
  s.next.assign(static_cast<std::size_t>(nr) + kPad, 0.0f);
  for (int t = 0; t < nr; ++t)
    s.lambda[t] = top[t].sim;
  const float w = mp.relaxation_weight;
  for (int it = 0; it < mp.relaxation_iterations; ++it) {
    int t = 0;
#if defined(__SSE2__)
    // Four pairs at a time, each summed in the same order as alone (rho is symmetric: row k
    // holds column k); all groups of four advance together, so no sum waits on its previous
    // addition.
    constexpr int kMaxGroups = 16;
    const int groups = std::min(nr / kPad, kMaxGroups);
    if (nr > 1 && groups > 0) {
      const __m128 vw = _mm_set1_ps(w), vw1 = _mm_set1_ps(1 - w);
      const __m128 vn = _mm_set1_ps(static_cast<float>(nr - 1));
      __m128 sum[kMaxGroups];
      for (int g = 0; g < groups; ++g)
        sum[g] = _mm_setzero_ps();
      for (int k = 0; k < nr; ++k) {
        const __m128 lk = _mm_set1_ps(s.lambda[k]);
        const float* row = &s.rho[k * nr];
        for (int g = 0; g < groups; ++g)
          sum[g] = _mm_add_ps(sum[g], _mm_mul_ps(_mm_loadu_ps(row + kPad * g), lk));
      }
      for (int g = 0; g < groups; ++g) {
        _mm_storeu_ps(&s.next[kPad * g],
                      _mm_add_ps(_mm_mul_ps(vw, _mm_loadu_ps(&s.lambda[kPad * g])),
                                 _mm_mul_ps(vw1, _mm_div_ps(sum[g], vn))));
      }
      t = kPad * groups;
    }
#endif
    for (; t < nr; ++t) {
      float sum = 0;
      for (int k = 0; k < nr; ++k)
        sum += s.rho[t * nr + k] * s.lambda[k];
      s.next[t] = w * s.lambda[t] + (1 - w) * (nr > 1 ? sum / (nr - 1) : 0.0f);
    }
    std::swap(s.lambda, s.next);
  }
  // The pairs that kept most of their similarity carry the score.
  s.order.resize(nr);
  for (int t = 0; t < nr; ++t)
    s.order[t] = t;
  s.kept.resize(nr);  // the share of its similarity each pair kept, divided once
  for (int t = 0; t < nr; ++t)
    s.kept[t] = s.lambda[t] / top[t].sim;
  std::sort(s.order.begin(), s.order.end(), [&](int x, int y) { return s.kept[x] > s.kept[y]; });
  float sum = 0;
  for (int q = 0; q < std::min(np, nr); ++q)
    sum += s.lambda[s.order[q]];
  return sum / static_cast<float>(np);
}

float RelaxEstimate(const MatchSet& a, const MatchSet& b, const LocalPair* top, int nr,
                    const MatchParams& mp, int np, MatchScratch& s, bool wide) {
#if defined(FPENGINE_AVX512)
  static const bool avx512 = HasAvx512();
  if (wide && avx512 && nr <= 16) return RelaxEstimateWide(a, b, top, nr, mp, np);
#else
  (void)wide;
#endif
  return Relax(a, b, top, nr, mp, np, s, true);
}

}  // namespace fpengine
