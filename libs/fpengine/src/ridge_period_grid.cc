/*
 * Codes each flow cell's local ridge period into one byte and compares two prints' codes under an
 * alignment. AddRidgePeriods samples a RidgePeriod at the centre of every cell that holds flow.
 * ComparePeriods maps each coded cell of one grid into the other and sums the squared period
 * differences, on the AVX-512 path when asked and available. PeriodFactor turns that sum into a
 * score multiplier. Code 0 means no period throughout and is skipped on both sides.
 */
#include "ridge_period_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "cpu_features.h"
#include "params.h"
#include "ridge_frequency.h"

#ifdef FPENGINE_AVX512
#include <immintrin.h>
#endif

namespace fpengine {

// A non-positive or NaN period gives 0. Otherwise the period is clamped into the coded range and
// rounded to the nearest of kPeriodCodes steps, offset by 1 to keep 0 free: period 10 gives t =
// 0.5, then 0.5 * 14 = 7, so code 8.
int PeriodCode(float period) {
  if (!(period > 0)) return 0;
  const float t = (period - kMinCodedPeriod) / (kMaxCodedPeriod - kMinCodedPeriod);
  return 1 + static_cast<int>(std::lround(std::clamp(t, 0.0f, 1.0f) * (kPeriodCodes - 1)));
}

// Inverse of PeriodCode at the step centres: code 8 gives 5 + 7 * 10 / 14 = 10 px.
float PeriodOfCode(int code) {
  return kMinCodedPeriod +
         static_cast<float>(code - 1) * (kMaxCodedPeriod - kMinCodedPeriod) / (kPeriodCodes - 1);
}

void AddRidgePeriods(FlowGrid& grid, const RidgePeriod& period) {
  for (int r = 0; r < grid.rows; ++r) {
    for (int c = 0; c < grid.cols; ++c) {
      const int i = r * grid.cols + c;
      // Cells without flow keep whatever period byte they already hold.
      if (grid.code[i] == 0) continue;
      grid.period[i] = static_cast<std::uint8_t>(
          PeriodCode(period.At(c * grid.cell + grid.cell / 2, r * grid.cell + grid.cell / 2)));
    }
  }
}

namespace {

PeriodAgreement ComparePeriodsPlain(const FlowGrid& a, const FlowGrid& b, const Alignment& t) {
  PeriodAgreement out;
  // The cell of b under the centre of a's cell (x, y): R(-angle) ((x, y) - to) + from.
  const float c = std::cos(t.angle), s = std::sin(t.angle);
  for (int r = 0; r < a.rows; ++r) {
    for (int q = 0; q < a.cols; ++q) {
      const int pa = a.period[r * a.cols + q];
      if (pa == 0) continue;
      const float dx = q * a.cell + 0.5f * a.cell - t.to_x;
      const float dy = r * a.cell + 0.5f * a.cell - t.to_y;
      const float bx = c * dx + s * dy + t.from_x, by = -s * dx + c * dy + t.from_y;
      const int pb = b.PeriodAt(bx, by);
      // Centres that fall outside b, or on a cell of b without a period, add nothing to the
      // overlap.
      if (pb == 0) continue;
      const float d = PeriodOfCode(pa) - PeriodOfCode(pb);
      ++out.overlap;
      out.sum_sq += d * d;
    }
  }
  return out;
}

#ifdef FPENGINE_AVX512
// (PeriodOfCode(pa) - PeriodOfCode(pb))^2 at pa * 16 + pb, the plain form's float expression.
struct SquaredDifferences {
  // Entries with a code of 0 stay zero; such lanes are masked off before the table is read.
  std::array<float, 16 * 16> at{};
  SquaredDifferences() {
    for (int pa = 1; pa <= kPeriodCodes; ++pa) {
      for (int pb = 1; pb <= kPeriodCodes; ++pb) {
        const float d = PeriodOfCode(pa) - PeriodOfCode(pb);
        at[pa * 16 + pb] = d * d;
      }
    }
  }
};
// The largest index, 15 * 16 + 15, must stay within the 256 entries.
static_assert(kPeriodCodes < 16, "a code pair indexes the table of squared differences");

// With an all-lanes mask and the current rounding mode, each intrinsic rounds one lane exactly as
// the scalar float operation does.
constexpr __mmask16 kAll = 0xFFFF;
constexpr int kR = _MM_FROUND_CUR_DIRECTION;

__attribute__((target("avx512f"))) inline __m512 Mul(__m512 x, __m512 y) {
  return _mm512_maskz_mul_round_ps(kAll, x, y, kR);
}
__attribute__((target("avx512f"))) inline __m512 Add(__m512 x, __m512 y) {
  return _mm512_maskz_add_round_ps(kAll, x, y, kR);
}

// ComparePeriodsPlain sixteen cells of a row at a time: each position's operations rounded on
// their own in the plain order (none fused), b's codes gathered by the aligned 32-bit word that
// holds them (never past the grid), and the squared differences, from a table, added one by one
// in cell order afterwards: the same sum to the bit.
__attribute__((target("avx512f"))) PeriodAgreement ComparePeriodsWide(const FlowGrid& a,
                                                                      const FlowGrid& b,
                                                                      const Alignment& t) {
  static const SquaredDifferences table;
  const float c = std::cos(t.angle), s = std::sin(t.angle);
  const float half = 0.5f * a.cell;
  const __m512 vc = _mm512_set1_ps(c), vs = _mm512_set1_ps(s), vms = _mm512_set1_ps(-s);
  const __m512 vhalf = _mm512_set1_ps(half), to_x = _mm512_set1_ps(t.to_x);
  const __m512 to_y = _mm512_set1_ps(t.to_y);
  const __m512 from_x = _mm512_set1_ps(t.from_x), from_y = _mm512_set1_ps(t.from_y);
  const __m512 b_cell = _mm512_set1_ps(static_cast<float>(b.cell));
  const __m512 b_cols = _mm512_set1_ps(static_cast<float>(b.cols));
  const __m512 b_rows = _mm512_set1_ps(static_cast<float>(b.rows));
  const __m512i b_cols_i = _mm512_set1_epi32(b.cols), zero_i = _mm512_setzero_si512();
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i a_cell = _mm512_set1_epi32(a.cell);
  const __m512 zero = _mm512_setzero_ps();
  // One term per compared cell of a, with sixteen floats to spare.
  alignas(64) float terms[kFlowCells + 16];
  int n = 0;
  for (int r = 0; r < a.rows; ++r) {
    // dy is the same for a whole row, so s * dy and c * dy are worked out once per row.
    const __m512 vdy = _mm512_maskz_sub_round_ps(
        kAll, Add(_mm512_set1_ps(static_cast<float>(r * a.cell)), vhalf), to_y, kR);
    const __m512 s_dy = Mul(vs, vdy), c_dy = Mul(vc, vdy);
    for (int q = 0; q < a.cols; q += 16) {
      const int at = r * a.cols + q;
      alignas(16) std::uint8_t codes[16] = {};  // the columns past the row are masked off
      // Copies only up to the end of the period array; lanes past the row's end are dropped by the
      // col < a.cols test below.
      std::memcpy(codes, &a.period[at], static_cast<std::size_t>(std::min(16, kFlowCells - at)));
      const __m512i pa =
          _mm512_maskz_cvtepu8_epi32(kAll, _mm_load_si128(reinterpret_cast<const __m128i*>(codes)));
      const __m512i col = _mm512_add_epi32(_mm512_set1_epi32(q), lane);
      __mmask16 m = _mm512_cmplt_epi32_mask(col, _mm512_set1_epi32(a.cols)) &
                    _mm512_cmpneq_epi32_mask(pa, zero_i);
      if (m == 0) continue;
      const __m512 dx = _mm512_maskz_sub_round_ps(
          kAll, Add(_mm512_maskz_cvtepi32_ps(kAll, _mm512_mullo_epi32(col, a_cell)), vhalf), to_x,
          kR);
      const __m512 bx = Add(Add(Mul(vc, dx), s_dy), from_x);
      const __m512 by = Add(Add(Mul(vms, dx), c_dy), from_y);
      // Lanes that land outside b's grid leave the mask before any gather, so no gather reads past
      // b.
      m = _mm512_mask_cmp_ps_mask(m, bx, zero, _CMP_GE_OQ);
      m = _mm512_mask_cmp_ps_mask(m, by, zero, _CMP_GE_OQ);
      const __m512 fx = _mm512_maskz_div_round_ps(kAll, bx, b_cell, kR);
      const __m512 fy = _mm512_maskz_div_round_ps(kAll, by, b_cell, kR);
      m = _mm512_mask_cmp_ps_mask(m, fx, b_cols, _CMP_LT_OQ);
      m = _mm512_mask_cmp_ps_mask(m, fy, b_rows, _CMP_LT_OQ);
      if (m == 0) continue;
      const __m512i idx =
          _mm512_add_epi32(_mm512_mullo_epi32(_mm512_maskz_cvttps_epi32(kAll, fy), b_cols_i),
                           _mm512_maskz_cvttps_epi32(kAll, fx));
      // Fetches the aligned word at idx / 4, then shifts right by 8 * (idx % 4) and keeps the low
      // byte. For idx 13 that is word 3, shifted by 8.
      const __m512i word = _mm512_mask_i32gather_epi32(
          zero_i, m, _mm512_maskz_srli_epi32(kAll, idx, 2), b.period.data(), 4);
      const __m512i pb = _mm512_and_si512(
          _mm512_maskz_srlv_epi32(
              kAll, word,
              _mm512_maskz_slli_epi32(kAll, _mm512_and_si512(idx, _mm512_set1_epi32(3)), 3)),
          _mm512_set1_epi32(0xFF));
      m = _mm512_mask_cmpneq_epi32_mask(m, pb, zero_i);
      const __m512 sq = _mm512_mask_i32gather_ps(
          zero, m, _mm512_add_epi32(_mm512_maskz_slli_epi32(kAll, pa, 4), pb), table.at.data(), 4);
      // Packs the kept terms in cell order, so the serial sum below adds them in the same order as
      // the plain loop.
      _mm512_mask_compressstoreu_ps(terms + n, m, sq);
      n += __builtin_popcount(m);
    }
  }
  PeriodAgreement out;
  out.overlap = n;
  // A serial sum rather than a vector reduction, which keeps the result equal to the plain form to
  // the bit.
  for (int k = 0; k < n; ++k)
    out.sum_sq += terms[k];
  return out;
}
#endif

}  // namespace

PeriodAgreement ComparePeriods(const FlowGrid& a, const FlowGrid& b, const Alignment& t,
                               bool wide) {
  if (a.empty() || b.empty()) return {};
#ifdef FPENGINE_AVX512
  // Detected once, on the first call.
  static const bool has_wide = HasAvx512();
  if (wide && has_wide) return ComparePeriodsWide(a, b, t);
#else
  (void)wide;
#endif
  return ComparePeriodsPlain(a, b, t);
}

float PeriodFactor(const PeriodAgreement& agreement, const MatchParams& mp) {
  // Above the threshold the factor falls linearly as rms grows. With period_rms 1, slope 0.2 and
  // rms 2 it is 0.8, before clamping to [period_low, period_high].
  if (mp.period_cells <= 0 || agreement.overlap < mp.period_cells) return 1;
  return std::clamp(1 + mp.period_slope * (mp.period_rms - agreement.rms()), mp.period_low,
                    mp.period_high);
}

}  // namespace fpengine
