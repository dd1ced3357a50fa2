#include "coarse_flow.h"

#include <algorithm>
#include <cmath>

#include "cpu_features.h"

#ifdef FPENGINE_AVX512
#include <immintrin.h>
#endif

namespace fpengine {
namespace {

// cos and sin of twice each code's angle, as the pooling computed them cell by cell.
struct DoubledAngles {
  std::array<float, 16> c{}, s{};
};

const DoubledAngles& Doubled() {
  static const DoubledAngles table = [] {
    DoubledAngles t;
    for (int code = 1; code < 16; ++code) {
      const float angle = 2 * FlowAngle(code);
      t.c[code] = std::cos(angle);
      t.s[code] = std::sin(angle);
    }
    return t;
  }();
  return table;
}

void SumShiftsNarrow(const CoarseFlow& b, const LandedCell* cells, int count, ShiftSums& out) {
  for (int i = 0; i < count; ++i) {
    const LandedCell& e = cells[i];
    for (int ky = e.ky0; ky < e.ky1; ++ky) {
      const int row = (e.iy + ky) * b.cols + e.ix;
      for (int kx = e.kx0; kx < e.kx1; ++kx) {
        const int q = row + kx;
        const int k = ky * kMostShifts + kx;
        // a times the conjugate of b; b's zeros where it has no flow add nothing.
        out.re[k] += e.c * b.C(q) + e.s * b.S(q);
        out.im[k] += e.s * b.C(q) - e.c * b.S(q);
        out.n[k] += b.On(q);
      }
    }
  }
}

#ifdef FPENGINE_AVX512
// Products and sums each rounded on its own: the rounding forms keep the compiler from fusing a
// product into a sum, which would change the bits.
constexpr __mmask16 kAll = 0xFFFF;
constexpr int kRound = _MM_FROUND_CUR_DIRECTION;

__attribute__((target("avx512f"))) inline __m512 Mul(__m512 x, __m512 y) {
  return _mm512_maskz_mul_round_ps(kAll, x, y, kRound);
}

// One landed cell's terms for sixteen shifts of a row (lanes m; lane 0's cell q of b) added to
// the row's sums.
__attribute__((target("avx512f"), always_inline)) inline void AddCell(const CoarseFlow& b, int q,
                                                                      __mmask16 m, __m512 ec,
                                                                      __m512 es, __m512& re,
                                                                      __m512& im, __m512& n) {
  // Lanes off the grid are masked, and the padding keeps the address inside the arrays.
  const __m512 bc = _mm512_maskz_loadu_ps(m, b.c.data() + q);
  const __m512 bs = _mm512_maskz_loadu_ps(m, b.s.data() + q);
  const __m512 on = _mm512_maskz_loadu_ps(m, b.on.data() + q);
  const __m512 x = _mm512_maskz_add_round_ps(kAll, Mul(ec, bc), Mul(es, bs), kRound);
  const __m512 y = _mm512_maskz_sub_round_ps(kAll, Mul(es, bc), Mul(ec, bs), kRound);
  re = _mm512_mask_add_round_ps(re, m, re, x, kRound);
  im = _mm512_mask_add_round_ps(im, m, im, y, kRound);
  n = _mm512_mask_add_round_ps(n, m, n, on, kRound);
}

// Rows ky .. ky + rows - 1 of shifts (rows <= kRows), shifts 0-15 only (side <= 16), in one
// pass over the landed cells: each row's sums take the cells in order, as the narrow form's do.
template <int kRows>
__attribute__((target("avx512f"))) void SumRowsOneGroup(const CoarseFlow& b,
                                                        const LandedCell* cells, int count, int ky,
                                                        int rows, ShiftSums& out) {
  __m512 re[kRows], im[kRows], n[kRows];
  for (int r = 0; r < kRows; ++r)
    re[r] = im[r] = n[r] = _mm512_setzero_ps();
  for (int i = 0; i < count; ++i) {
    const LandedCell& e = cells[i];
    const int lo = std::max(e.ky0 - ky, 0), hi = std::min(e.ky1 - ky, rows);
    if (lo >= hi) continue;
    // Lanes kx0 <= kx < kx1 (kx1 <= 16 here).
    const auto m = static_cast<__mmask16>(((std::uint32_t{1} << e.kx1) - 1) &
                                          ~((std::uint32_t{1} << e.kx0) - 1));
    if (m == 0) continue;
    const __m512 ec = _mm512_set1_ps(e.c), es = _mm512_set1_ps(e.s);
    const int q = CoarseFlow::kPad + (e.iy + ky) * b.cols + e.ix;
    for (int r = 0; r < kRows; ++r) {
      if (r >= lo && r < hi) AddCell(b, q + r * b.cols, m, ec, es, re[r], im[r], n[r]);
    }
  }
  for (int r = 0; r < kRows && r < rows; ++r) {
    const int k = (ky + r) * kMostShifts;
    _mm512_storeu_ps(out.re.data() + k, re[r]);
    _mm512_storeu_ps(out.im.data() + k, im[r]);
    _mm512_storeu_ps(out.n.data() + k, n[r]);
  }
}

// Several rows of shifts a pass over the landed cells (four rows of up to sixteen shifts, or two
// rows of two groups of sixteen), the cells in order within each: each shift's sums take the
// same terms in the same order as the narrow form's (masked lanes add nothing), and a cell is
// read once a pass.
__attribute__((target("avx512f"))) void SumShiftsWide(const CoarseFlow& b, const LandedCell* cells,
                                                      int count, int side, ShiftSums& out) {
  if (side <= 16) {  // the usual case
    for (int ky = 0; ky < side; ky += 4)
      SumRowsOneGroup<4>(b, cells, count, ky, std::min(4, side - ky), out);
    return;
  }
  for (int ky = 0; ky < side; ky += 2) {
    const bool two_rows = ky + 1 < side;
    __m512 re0 = _mm512_setzero_ps(), im0 = re0, n0 = re0;  // row ky, shifts 0-15
    __m512 re1 = re0, im1 = re0, n1 = re0;                  // row ky, shifts 16-31
    __m512 re2 = re0, im2 = re0, n2 = re0;                  // row ky + 1, shifts 0-15
    __m512 re3 = re0, im3 = re0, n3 = re0;                  // row ky + 1, shifts 16-31
    for (int i = 0; i < count; ++i) {
      const LandedCell& e = cells[i];
      const bool first_row = ky >= e.ky0 && ky < e.ky1;
      const bool second_row = two_rows && ky + 1 >= e.ky0 && ky + 1 < e.ky1;
      if (!first_row && !second_row) continue;
      // Lanes kx0 <= kx < kx1 (kx1 <= kMostShifts = 32).
      const std::uint64_t shifts =
          ((std::uint64_t{1} << e.kx1) - 1) & ~((std::uint64_t{1} << e.kx0) - 1);
      const auto low = static_cast<__mmask16>(shifts);
      const auto high = static_cast<__mmask16>(shifts >> 16);
      const __m512 ec = _mm512_set1_ps(e.c), es = _mm512_set1_ps(e.s);
      const int q = CoarseFlow::kPad + (e.iy + ky) * b.cols + e.ix;
      if (first_row) {
        if (low != 0) AddCell(b, q, low, ec, es, re0, im0, n0);
        if (high != 0) AddCell(b, q + 16, high, ec, es, re1, im1, n1);
      }
      if (second_row) {
        if (low != 0) AddCell(b, q + b.cols, low, ec, es, re2, im2, n2);
        if (high != 0) AddCell(b, q + b.cols + 16, high, ec, es, re3, im3, n3);
      }
    }
    const int k = ky * kMostShifts;
    _mm512_storeu_ps(out.re.data() + k, re0);
    _mm512_storeu_ps(out.im.data() + k, im0);
    _mm512_storeu_ps(out.n.data() + k, n0);
    _mm512_storeu_ps(out.re.data() + k + 16, re1);
    _mm512_storeu_ps(out.im.data() + k + 16, im1);
    _mm512_storeu_ps(out.n.data() + k + 16, n1);
    if (two_rows) {
      _mm512_storeu_ps(out.re.data() + k + kMostShifts, re2);
      _mm512_storeu_ps(out.im.data() + k + kMostShifts, im2);
      _mm512_storeu_ps(out.n.data() + k + kMostShifts, n2);
      _mm512_storeu_ps(out.re.data() + k + kMostShifts + 16, re3);
      _mm512_storeu_ps(out.im.data() + k + kMostShifts + 16, im3);
      _mm512_storeu_ps(out.n.data() + k + kMostShifts + 16, n3);
    }
  }
}
#endif

}  // namespace

void PoolFlow(const FlowGrid& g, int coarse_cell, CoarseFlow& out) {
  const int k = std::max(1, (coarse_cell + g.cell - 1) / g.cell);
  out.cell = k * g.cell;
  out.cols = (g.cols + k - 1) / k;
  out.rows = (g.rows + k - 1) / k;
  std::array<std::uint8_t, kFlowCells> count{};
  std::array<float, kFlowCells> c{}, s{};
  const DoubledAngles& doubled = Doubled();
  // Each coarse cell's sums take its cells in row order, as one pass over the grid does.
  for (int r = 0; r < g.rows; ++r) {
    const std::uint8_t* row = &g.code[static_cast<std::size_t>(r) * g.cols];
    const int coarse_row = (r / k) * out.cols;
    for (int col = 0, q = coarse_row, left = k; col < g.cols; ++col) {
      const int code = row[col] & 15;
      if (code != 0) {
        c[q] += doubled.c[code];
        s[q] += doubled.s[code];
        ++count[q];
      }
      if (--left == 0) left = k, ++q;
    }
  }
  out.c.fill(0);
  out.s.fill(0);
  out.on.fill(0);
  const int least = std::max(1, k * k / 2);
  for (int q = 0; q < out.cols * out.rows; ++q) {
    const float len = std::hypot(c[q], s[q]);
    if (count[q] < least || len < 0.5f * count[q]) continue;
    out.c[CoarseFlow::kPad + q] = c[q] / len;
    out.s[CoarseFlow::kPad + q] = s[q] / len;
    out.on[CoarseFlow::kPad + q] = 1;
  }
}

void SumShifts(const CoarseFlow& b, const LandedCell* cells, int count, int side, ShiftSums& out,
               bool wide) {
  side = std::clamp(side, 0, kMostShifts);
#ifdef FPENGINE_AVX512
  static const bool has_wide = HasAvx512();
  if (wide && has_wide) {
    SumShiftsWide(b, cells, count, side, out);
    return;
  }
#else
  (void)wide;
#endif
  out.re.fill(0);
  out.im.fill(0);
  out.n.fill(0);
  SumShiftsNarrow(b, cells, count, out);
}

}  // namespace fpengine
