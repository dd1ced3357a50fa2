#include "ridge_period_grid.h"

#include <algorithm>
#include <cmath>

#include "params.h"
#include "ridge_frequency.h"

namespace fpengine {

int PeriodCode(float period) {
  if (!(period > 0)) return 0;
  const float t = (period - kMinCodedPeriod) / (kMaxCodedPeriod - kMinCodedPeriod);
  return 1 + static_cast<int>(std::lround(std::clamp(t, 0.0f, 1.0f) * (kPeriodCodes - 1)));
}

float PeriodOfCode(int code) {
  return kMinCodedPeriod +
         static_cast<float>(code - 1) * (kMaxCodedPeriod - kMinCodedPeriod) / (kPeriodCodes - 1);
}

void AddRidgePeriods(FlowGrid& grid, const RidgePeriod& period) {
  for (int r = 0; r < grid.rows; ++r) {
    for (int c = 0; c < grid.cols; ++c) {
      const int i = r * grid.cols + c;
      if (grid.code[i] == 0) continue;
      grid.period[i] = static_cast<std::uint8_t>(
          PeriodCode(period.At(c * grid.cell + grid.cell / 2, r * grid.cell + grid.cell / 2)));
    }
  }
}

PeriodAgreement ComparePeriods(const FlowGrid& a, const FlowGrid& b, const Alignment& t) {
  PeriodAgreement out;
  if (a.empty() || b.empty()) return out;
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
      if (pb == 0) continue;
      const float d = PeriodOfCode(pa) - PeriodOfCode(pb);
      ++out.overlap;
      out.sum_sq += d * d;
    }
  }
  return out;
}

float PeriodFactor(const PeriodAgreement& agreement, const MatchParams& mp) {
  if (mp.period_cells <= 0 || agreement.overlap < mp.period_cells) return 1;
  return std::clamp(1 + mp.period_slope * (mp.period_rms - agreement.rms()), mp.period_low,
                    mp.period_high);
}

}  // namespace fpengine
