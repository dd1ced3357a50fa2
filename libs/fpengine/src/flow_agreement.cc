#include "flow_agreement.h"

#include <cmath>
#include <cstdint>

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
  // Centre of a's cells in b's frame, R(-angle) (p - to) + from, in b's cells, stepped along
  // each row in fixed point (16 fraction bits): the loop needs no float conversions.
  const float c = std::cos(t.angle), s = std::sin(t.angle);
  const float inv_b = 1.0f / b.cell;
  constexpr float kOne = 65536.0f;
  const auto fixed = [&](float v) { return static_cast<std::int64_t>(std::lround(v * kOne)); };
  const std::int64_t step_x = fixed(c * a.cell * inv_b), step_y = fixed(-s * a.cell * inv_b);
  for (int r = 0; r < a.rows; ++r) {
    const float py = (r + 0.5f) * a.cell - t.to_y;
    const float px = 0.5f * a.cell - t.to_x;
    std::int64_t bx = fixed((c * px + s * py + t.from_x) * inv_b);
    std::int64_t by = fixed((-s * px + c * py + t.from_y) * inv_b);
    const std::uint8_t* row = &a.code[static_cast<std::size_t>(r) * a.cols];
    for (int col = 0; col < a.cols; ++col, bx += step_x, by += step_y) {
      const int ca = row[col];
      if (ca == 0) continue;
      const std::int64_t ix = bx >> 16, iy = by >> 16;  // floor
      if (ix < 0 || iy < 0 || ix >= b.cols || iy >= b.rows) continue;
      const int cb = b.code[static_cast<std::size_t>(iy * b.cols + ix)];
      if (cb == 0) continue;
      ++out.overlap;
      out.sum_cos += agree[ca - cb + kFlowAngleCodes - 1];
    }
  }
  return out;
}

}  // namespace fpengine
