#include "flow_agreement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "cpu_features.h"
#include "plane.h"

#ifdef FPENGINE_AVX512
#include <immintrin.h>
#endif

namespace fpengine {
namespace {

std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {  // d > 0
  return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// Columns c of [0, cols) for which v0 + c step (fixed point, 16 fraction bits) may fall in
// [0, n) whole cells: a range one column wider on each side than the exact one, so that
// rounding in its bounds never drops a column (the caller still tests each).
void ColumnsInside(std::int64_t v0, std::int64_t step, std::int64_t n, int cols, int& lo, int& hi) {
  const std::int64_t end = n << 16;
  std::int64_t first = 0, last = cols;  // [first, last)
  if (step == 0) {
    if (v0 < 0 || v0 >= end) last = 0;
  } else if (step > 0) {
    first = FloorDiv(-v0, step);
    last = FloorDiv(end - v0, step) + 2;
  } else {
    first = FloorDiv(v0 - end, -step);
    last = FloorDiv(v0, -step) + 2;
  }
  lo = static_cast<int>(std::clamp<std::int64_t>(first, 0, cols));
  hi = static_cast<int>(std::clamp<std::int64_t>(last, 0, cols));
}

constexpr int kSpan = 2 * kFlowAngleCodes + 1;
constexpr float kOne = 65536.0f;  // fixed point of the positions: 16 fraction bits

// cos(2 (angle_a - angle_b - t.angle)) for every difference of codes + kFlowAngleCodes (those
// with a code 0, no flow, are looked up too and weighed 0).
// cos(2 (k step - angle)) = cos(2 k step) cos(2 angle) + sin(2 k step) sin(2 angle): one
// sine and cosine a comparison, the rest from a table made once.
void Agreements(float angle, float* agree) {
  struct Turns {
    float cos2[kSpan], sin2[kSpan];
  };
  static const Turns turns = [] {
    Turns tt{};
    for (int d = 0; d < kSpan; ++d) {
      const double turn = 2.0 * (d - kFlowAngleCodes) * 3.14159265358979 / kFlowAngleCodes;
      tt.cos2[d] = static_cast<float>(std::cos(turn));
      tt.sin2[d] = static_cast<float>(std::sin(turn));
    }
    return tt;
  }();
  const float c2 = std::cos(2 * angle), s2 = std::sin(2 * angle);
  for (int d = 0; d < kSpan; ++d)
    agree[d] = turns.cos2[d] * c2 + turns.sin2[d] * s2;
}

// Centre of a's cells in b's frame, R(-angle) (p - to) + from, in b's cells, stepped along
// each row in fixed point: the first column's position of a row, and the step a column.
struct Walk {
  float c, s, inv_b;
  std::int64_t step_x, step_y;
  Walk(const FlowGrid& a, const FlowGrid& b, const Alignment& t)
      : c(std::cos(t.angle)),
        s(std::sin(t.angle)),
        inv_b(1.0f / b.cell),
        step_x(Fixed(c * a.cell * inv_b)),
        step_y(Fixed(-s * a.cell * inv_b)) {}
  static std::int64_t Fixed(float v) { return static_cast<std::int64_t>(v * kOne); }
  void RowStart(const FlowGrid& a, const Alignment& t, int r, std::int64_t& bx,
                std::int64_t& by) const {
    const float py = (r + 0.5f) * a.cell - t.to_y;
    const float px = 0.5f * a.cell - t.to_x;
    bx = Fixed((c * px + s * py + t.from_x) * inv_b);
    by = Fixed((-s * px + c * py + t.from_y) * inv_b);
  }
};

#ifdef FPENGINE_AVX512
constexpr int kFixedBits = 20;  // the estimate's terms: 2^20 a unit
constexpr float kFixedOne = 1 << kFixedBits;

// A row of a's cells with flow, [lo, hi), and its first column's position in b (fixed point).
struct RowWalk {
  int row, lo, hi;
  std::int32_t bx, by;
};

constexpr __mmask16 kAllLanes = 0xFFFF;

__attribute__((target("avx512f"))) inline __m512 Mul(__m512 x, __m512 y) {
  return _mm512_maskz_mul_round_ps(kAllLanes, x, y, _MM_FROUND_CUR_DIRECTION);
}
__attribute__((target("avx512f"))) inline __m512 Add(__m512 x, __m512 y) {
  return _mm512_maskz_add_round_ps(kAllLanes, x, y, _MM_FROUND_CUR_DIRECTION);
}

// Walk::RowStart for the rows given (`px_first` its px, computed outside: it would be fused
// here), sixteen at a time (the same operations, each rounded on
// its own so that none is fused), into 32-bit positions. False where a position reaches 2^30
// or more either way (or is not a number): the lanes would not hold it.
__attribute__((target("avx512f"))) bool RowStartsWide(const FlowGrid& a, const Alignment& t,
                                                      const Walk& w, float px_first,
                                                      const FlowRows& rows, std::int32_t* bx,
                                                      std::int32_t* by) {
  constexpr __mmask16 kAll = 0xFFFF;
  constexpr int kRound = _MM_FROUND_CUR_DIRECTION;
  const __m512 cell = _mm512_set1_ps(static_cast<float>(a.cell)), half = _mm512_set1_ps(0.5f);
  const __m512 px = _mm512_set1_ps(px_first), to_y = _mm512_set1_ps(t.to_y);
  const __m512 c = _mm512_set1_ps(w.c), s = _mm512_set1_ps(w.s), minus_s = _mm512_set1_ps(-w.s);
  const __m512 from_x = _mm512_set1_ps(t.from_x), from_y = _mm512_set1_ps(t.from_y);
  const __m512 inv_b = _mm512_set1_ps(w.inv_b), one = _mm512_set1_ps(kOne);
  const __m512 limit = _mm512_set1_ps(static_cast<float>(1 << 30));
  const __m512 minus_limit = _mm512_set1_ps(-static_cast<float>(1 << 30));
  const __m512 c_px = Mul(c, px), minus_s_px = Mul(minus_s, px);
  for (int k = 0; k < rows.count; k += 16) {
    const int n = std::min(16, rows.count - k);
    const auto in = static_cast<__mmask16>((1u << n) - 1);
    // (k + 16 <= kFlowCells: a whole load stays in the array; lanes past the count are masked.)
    const __m256i r16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.row.data() + k));
    const __m512 r = _mm512_maskz_cvtepi32_ps(kAll, _mm512_maskz_cvtepi16_epi32(kAll, r16));
    const __m512 py = _mm512_maskz_sub_round_ps(kAll, Mul(Add(r, half), cell), to_y, kRound);
    const __m512 vx = Mul(Mul(Add(Add(c_px, Mul(s, py)), from_x), inv_b), one);
    const __m512 vy = Mul(Mul(Add(Add(minus_s_px, Mul(c, py)), from_y), inv_b), one);
    const __mmask16 fit = _mm512_mask_cmp_ps_mask(in, vx, limit, _CMP_LT_OQ) &
                          _mm512_mask_cmp_ps_mask(in, vx, minus_limit, _CMP_GT_OQ) &
                          _mm512_mask_cmp_ps_mask(in, vy, limit, _CMP_LT_OQ) &
                          _mm512_mask_cmp_ps_mask(in, vy, minus_limit, _CMP_GT_OQ);
    if (fit != in) return false;
    _mm512_mask_storeu_epi32(bx + k, in, _mm512_maskz_cvttps_epi32(kAll, vx));
    _mm512_mask_storeu_epi32(by + k, in, _mm512_maskz_cvttps_epi32(kAll, vy));
  }
  return true;
}

// The overlap and the fixed-point sum, sixteen columns of a row at a time: the same cells as
// CompareFlow's (the same integer positions, computed by the caller as CompareFlow computes
// them: the products here would be fused into sums), b's codes gathered by the aligned word
// that holds them (never past the grid).
__attribute__((target("avx512f"))) void EstimateWide(const FlowGrid& a, const FlowGrid& b,
                                                     const RowWalk* rows, int count,
                                                     std::int32_t step_x, std::int32_t step_y,
                                                     const std::int32_t* terms, int& overlap,
                                                     std::int64_t& sum) {
  constexpr __mmask16 kAll = 0xFFFF;  // (the masked forms: GCC 12 warns about the unmasked ones)
  const __m512i terms_lo = _mm512_loadu_si512(terms), terms_hi = _mm512_loadu_si512(terms + 16);
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i b_cols = _mm512_set1_epi32(b.cols), b_rows = _mm512_set1_epi32(b.rows);
  const __m512i zero = _mm512_setzero_si512(), bias = _mm512_set1_epi32(kFlowAngleCodes);
  const __m512i low3 = _mm512_set1_epi32(3), byte = _mm512_set1_epi32(0xff);
  const __m512i sx = _mm512_set1_epi32(step_x), sy = _mm512_set1_epi32(step_y);
  // (Wrapped where a row is one chunk: a step then never adds.)
  const __m512i sx16 = _mm512_set1_epi32(static_cast<std::int32_t>(16 * std::int64_t{step_x}));
  const __m512i sy16 = _mm512_set1_epi32(static_cast<std::int32_t>(16 * std::int64_t{step_y}));
  __m512i total = zero;
  int n_both = 0;
  for (int k = 0; k < count; ++k) {
    const RowWalk& w = rows[k];
    const std::uint8_t* row = &a.code[static_cast<std::size_t>(w.row) * a.cols];
    const __m512i first = _mm512_add_epi32(lane, _mm512_set1_epi32(w.lo));
    __m512i bx = _mm512_add_epi32(_mm512_set1_epi32(w.bx), _mm512_mullo_epi32(first, sx));
    __m512i by = _mm512_add_epi32(_mm512_set1_epi32(w.by), _mm512_mullo_epi32(first, sy));
    for (int col = w.lo; col < w.hi;
         col += 16, bx = _mm512_add_epi32(bx, sx16), by = _mm512_add_epi32(by, sy16)) {
      const int n = std::min(16, w.hi - col);
      const std::size_t at_code = static_cast<std::size_t>(w.row) * a.cols + col;
      __m128i bytes;
      if (at_code + 16 <= a.code.size()) {
        bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + col));
      } else {  // the grid's last bytes: copied, never read past
        alignas(16) std::uint8_t codes[16] = {};
        std::copy(row + col, row + col + n, codes);
        bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(codes));
      }
      // Columns past the row's end read 0 (no flow).
      const auto in_row = static_cast<__mmask16>((1u << n) - 1);
      const __m512i ca = _mm512_maskz_cvtepu8_epi32(in_row, bytes);
      // Floor; negative values compare as huge unsigned ones and fall outside.
      const __m512i ix = _mm512_maskz_srai_epi32(kAll, bx, 16);
      const __m512i iy = _mm512_maskz_srai_epi32(kAll, by, 16);
      const __mmask16 inside = _mm512_cmpneq_epi32_mask(ca, zero) &
                               _mm512_cmplt_epu32_mask(ix, b_cols) &
                               _mm512_cmplt_epu32_mask(iy, b_rows);
      if (inside == 0) continue;
      const __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(iy, b_cols), ix);
      const __m512i word = _mm512_mask_i32gather_epi32(
          zero, inside, _mm512_maskz_srli_epi32(kAll, at, 2), b.code.data(), 4);
      const __m512i shift = _mm512_maskz_slli_epi32(kAll, _mm512_and_si512(at, low3), 3);
      const __m512i cb = _mm512_and_si512(_mm512_maskz_srlv_epi32(kAll, word, shift), byte);
      const __mmask16 both = _mm512_mask_cmpneq_epi32_mask(inside, cb, zero);
      const __m512i d = _mm512_add_epi32(_mm512_sub_epi32(ca, cb), bias);
      total = _mm512_mask_add_epi32(total, both, total,
                                    _mm512_permutex2var_epi32(terms_lo, d, terms_hi));
      n_both += __builtin_popcount(both);
    }
  }
  overlap = n_both;
  alignas(64) std::int32_t lanes[16];
  _mm512_store_si512(lanes, total);
  sum = 0;
  for (const std::int32_t v : lanes)
    sum += v;
}
#endif

// The columns [lo, hi) of a grid row from its first cell with flow to its last (lo == hi where
// it holds none).
void FlowColumns(const std::uint8_t* row, int cols, int& lo, int& hi) {
  lo = 0, hi = cols;
  while (lo < hi && row[lo] == 0)
    ++lo;
  while (hi > lo && row[hi - 1] == 0)
    --hi;
}

}  // namespace

FlowAgreement CompareFlow(const FlowGrid& a, const FlowGrid& b, const Alignment& t) {
  FlowAgreement out;
  if (a.empty() || b.empty()) return out;
  float agree[kSpan];
  Agreements(t.angle, agree);
  // The loop has no branch on the data: cells off b's grid read code 0.
  const Walk w(a, b, t);
  const std::int64_t step_x = w.step_x, step_y = w.step_y;
  const auto b_cols = static_cast<std::uint64_t>(b.cols),
             b_rows = static_cast<std::uint64_t>(b.rows);
  int overlap = 0;
  float sum = 0;
  for (int r = 0; r < a.rows; ++r) {
    std::int64_t bx = 0, by = 0;
    w.RowStart(a, t, r, bx, by);
    const std::uint8_t* row = &a.code[static_cast<std::size_t>(r) * a.cols];
    // Only the columns with flow in a and over b's grid can count: cells without flow add
    // nothing to the sums.
    int lo = 0, hi = 0;
    FlowColumns(row, a.cols, lo, hi);
    int lo_x = 0, hi_x = 0, lo_y = 0, hi_y = 0;
    ColumnsInside(bx, step_x, b.cols, a.cols, lo_x, hi_x);
    ColumnsInside(by, step_y, b.rows, a.cols, lo_y, hi_y);
    lo = std::max({lo, lo_x, lo_y});
    hi = std::min({hi, hi_x, hi_y});
    bx += lo * step_x;
    by += lo * step_y;
    for (int col = lo; col < hi; ++col, bx += step_x, by += step_y) {
      const int ca = row[col];
      // Floor in fixed point; negative values wrap to huge unsigned ones and fail the test.
      const auto ix = static_cast<std::uint64_t>(bx >> 16),
                 iy = static_cast<std::uint64_t>(by >> 16);
      const bool inside = ix < b_cols && iy < b_rows;
      const int cb = b.code[inside ? iy * b_cols + ix : 0] * inside;
      const int both = (ca != 0) & (cb != 0);
      overlap += both;
      sum += static_cast<float>(both) * agree[ca - cb + kFlowAngleCodes];
    }
  }
  out.overlap = overlap;
  out.sum_cos = sum;
  return out;
}

void FindFlowRows(const FlowGrid& a, FlowRows& out) {
  out.count = 0;
  for (int r = 0; r < a.rows; ++r) {
    const std::uint8_t* row = &a.code[static_cast<std::size_t>(r) * a.cols];
    int lo = 0, hi = 0;
    FlowColumns(row, a.cols, lo, hi);
    if (lo == hi) continue;
    out.row[out.count] = static_cast<std::int16_t>(r);
    out.lo[out.count] = static_cast<std::int16_t>(lo);
    out.hi[out.count] = static_cast<std::int16_t>(hi);
    ++out.count;
  }
}

bool EstimateFlow(const FlowGrid& a, const FlowRows& flow_rows, const FlowGrid& b,
                  const Alignment& t, FlowEstimate& out) {
  out = {};
  if (a.empty() || b.empty()) return true;
#ifdef FPENGINE_AVX512
  static const bool has_wide = HasAvx512();
  if (!has_wide) return false;
  float agree[kSpan];
  Agreements(t.angle, agree);
  std::int32_t terms[32] = {};
  for (int d = 0; d < kSpan; ++d)
    terms[d] = static_cast<std::int32_t>(agree[d] * kFixedOne + (agree[d] < 0 ? -0.5f : 0.5f));
  const Walk w(a, b, t);
  // Every position of a row within the 32-bit lanes (the ends bound the rest).
  constexpr std::int64_t kLimit = std::int64_t{1} << 30;
  const auto fits = [&](std::int64_t v0, std::int64_t step) {
    const std::int64_t v1 = v0 + step * a.cols;
    return v0 > -kLimit && v0 < kLimit && v1 > -kLimit && v1 < kLimit;
  };
  if (!fits(0, w.step_x) || !fits(0, w.step_y)) return false;
  // Both ends of a row's span off the same side of b's grid: so is all of it.
  const auto misses = [](std::int64_t v0, std::int64_t v1, std::int64_t n) {
    const std::int64_t i0 = v0 >> 16, i1 = v1 >> 16;
    return (i0 < 0 && i1 < 0) || (i0 >= n && i1 >= n);
  };
  std::array<std::int32_t, kFlowCells> starts_x, starts_y;
  if (!RowStartsWide(a, t, w, 0.5f * a.cell - t.to_x, flow_rows, starts_x.data(), starts_y.data()))
    return false;
  std::array<RowWalk, kFlowCells> rows;
  int count = 0;
  for (int k = 0; k < flow_rows.count; ++k) {
    const int r = flow_rows.row[k], lo = flow_rows.lo[k], hi = flow_rows.hi[k];
    const std::int64_t bx = starts_x[k], by = starts_y[k];
    if (!fits(bx, w.step_x) || !fits(by, w.step_y)) return false;
    if (misses(bx + lo * w.step_x, bx + (hi - 1) * w.step_x, b.cols) ||
        misses(by + lo * w.step_y, by + (hi - 1) * w.step_y, b.rows)) {
      continue;
    }
    rows[count++] = {r, lo, hi, starts_x[k], starts_y[k]};
  }
  int overlap = 0;
  std::int64_t sum = 0;
  EstimateWide(a, b, rows.data(), count, static_cast<std::int32_t>(w.step_x),
               static_cast<std::int32_t>(w.step_y), terms, overlap, sum);
  // Each term rounded by at most a unit of the fixed point; CompareFlow's float sum in
  // cell order errs by at most u (|s_1| + ... + |s_n|) over its partial sums s_j, |s_j| <= j
  // (terms are cosines, at most 1 + a few ulp).
  const double n = overlap, u = 1.0 / (1 << 24);
  out.overlap = overlap;
  out.sum = static_cast<double>(sum) / kFixedOne;
  out.error = n / kFixedOne + u * 1.0001 * n * (n + 1) / 2;
  return true;
#else
  (void)t;
  return false;
#endif
}

}  // namespace fpengine
