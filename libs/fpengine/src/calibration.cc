#include "calibration.h"

#include <cmath>
#include <iterator>

namespace fpengine {
namespace {

struct Point {
  float raw;
  double log10_fmr;
};

// Produced by `fpengine_accuracy --calibrate` (see README). Between points the logarithm is
// interpolated linearly; beyond the last point the last slope continues.
constexpr Point kCurve[] = {
    {0.00f, 0.0}, {0.20f, -1.0}, {0.30f, -2.0}, {0.40f, -3.0}, {0.50f, -4.0},
};

}  // namespace

double FalseMatchProbability(float raw) {
  constexpr int n = static_cast<int>(std::size(kCurve));
  if (!(raw > kCurve[0].raw)) return 1.0;
  double lg = 0;
  int i = 1;
  while (i < n && raw > kCurve[i].raw)
    ++i;
  if (i < n) {
    const Point a = kCurve[i - 1], b = kCurve[i];
    lg = a.log10_fmr + (b.log10_fmr - a.log10_fmr) * (raw - a.raw) / (b.raw - a.raw);
  } else {
    const Point a = kCurve[n - 2], b = kCurve[n - 1];
    lg = b.log10_fmr + (b.log10_fmr - a.log10_fmr) * (raw - b.raw) / (b.raw - a.raw);
  }
  const double v = std::pow(10.0, lg);
  return v < 1e-12 ? 1e-12 : (v > 1.0 ? 1.0 : v);
}

}  // namespace fpengine
