#include "flow_agreement.h"

#include <cmath>

#include "plane.h"

namespace fpengine {

FlowAgreement CompareFlow(const FlowGrid& a, const FlowGrid& b, const Alignment& t) {
  FlowAgreement out;
  if (a.empty() || b.empty()) return out;
  // cos(2 (angle_a - angle_b - t.angle)) for every difference of codes.
  constexpr int kSpan = 2 * kFlowAngleCodes - 1;
  float agree[kSpan];
  const float step = kPi / kFlowAngleCodes;
  for (int d = 0; d < kSpan; ++d)
    agree[d] = std::cos(2 * ((d - (kFlowAngleCodes - 1)) * step - t.angle));
  // Centre of a's cells in b's frame: R(-angle) (p - to) + from, stepped along rows and columns.
  const float c = std::cos(t.angle), s = std::sin(t.angle);
  const float inv_b = 1.0f / b.cell;
  for (int r = 0; r < a.rows; ++r) {
    const float py = (r + 0.5f) * a.cell - t.to_y;
    const std::uint8_t* row = &a.code[static_cast<std::size_t>(r) * a.cols];
    for (int col = 0; col < a.cols; ++col) {
      const int ca = row[col];
      if (ca == 0) continue;
      const float px = (col + 0.5f) * a.cell - t.to_x;
      const float bx = (c * px + s * py + t.from_x) * inv_b;
      const float by = (-s * px + c * py + t.from_y) * inv_b;
      if (!(bx >= 0 && by >= 0 && bx < b.cols && by < b.rows)) continue;
      const int cb = b.code[static_cast<int>(by) * b.cols + static_cast<int>(bx)];
      if (cb == 0) continue;
      ++out.overlap;
      out.sum_cos += agree[ca - cb + kFlowAngleCodes - 1];
    }
  }
  return out;
}

}  // namespace fpengine
