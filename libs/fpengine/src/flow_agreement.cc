#include "flow_agreement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plane.h"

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

}  // namespace

FlowAgreement CompareFlow(const FlowGrid& a, const FlowGrid& b, const Alignment& t) {
  FlowAgreement out;
  if (a.empty() || b.empty()) return out;
  // cos(2 (angle_a - angle_b - t.angle)) for every difference of codes (those with a code 0,
  // no flow, are looked up too and weighed 0).
  // cos(2 (k step - angle)) = cos(2 k step) cos(2 angle) + sin(2 k step) sin(2 angle): one
  // sine and cosine a comparison, the rest from a table made once.
  constexpr int kSpan = 2 * kFlowAngleCodes + 1;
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
  const float c2 = std::cos(2 * t.angle), s2 = std::sin(2 * t.angle);
  float agree[kSpan];
  for (int d = 0; d < kSpan; ++d)
    agree[d] = turns.cos2[d] * c2 + turns.sin2[d] * s2;
  // Centre of a's cells in b's frame, R(-angle) (p - to) + from, in b's cells, stepped along
  // each row in fixed point (16 fraction bits). The loop has no branch on the data: cells off
  // b's grid read code 0.
  const float c = std::cos(t.angle), s = std::sin(t.angle);
  const float inv_b = 1.0f / b.cell;
  constexpr float kOne = 65536.0f;
  const auto fixed = [&](float v) { return static_cast<std::int64_t>(v * kOne); };
  const std::int64_t step_x = fixed(c * a.cell * inv_b), step_y = fixed(-s * a.cell * inv_b);
  const auto b_cols = static_cast<std::uint64_t>(b.cols),
             b_rows = static_cast<std::uint64_t>(b.rows);
  int overlap = 0;
  float sum = 0;
  for (int r = 0; r < a.rows; ++r) {
    const float py = (r + 0.5f) * a.cell - t.to_y;
    const float px = 0.5f * a.cell - t.to_x;
    std::int64_t bx = fixed((c * px + s * py + t.from_x) * inv_b);
    std::int64_t by = fixed((-s * px + c * py + t.from_y) * inv_b);
    const std::uint8_t* row = &a.code[static_cast<std::size_t>(r) * a.cols];
    // Only the columns with flow in a and over b's grid can count: cells without flow add
    // nothing to the sums.
    int lo = 0, hi = a.cols;
    while (lo < hi && row[lo] == 0)
      ++lo;
    while (hi > lo && row[hi - 1] == 0)
      --hi;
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

}  // namespace fpengine
