#include "calibration.h"

#include <cmath>
#include <iterator>

namespace fpengine {
namespace {

struct Point {
  float raw;
  double log10_fmr;
};

// From `fpengine_accuracy FOLDER --calibrate` on fvc2002_db1_b, fvc2002_db3_b and
// fvc_db4_b_synthetic (2026-12-13, extraction and ridge flow comparison as now built; 2,880
// pairs of different fingers each): for each share of impostors, the largest raw similarity
// reached by that share in any of the three sets (median 0.054, 10 % 0.087, 1 % 0.120, 0.1 %
// 0.156; the highest of all 8,640 was 0.190). Below 0.1 % the sets are too small to measure,
// so the tail continues as a straight line in log10 made flatter than the last measured decade
// (0.040 raw a decade instead of 0.035), so that the estimate errs toward more false matches,
// not fewer. Between points the logarithm is interpolated linearly; beyond the last point the
// last slope continues.
constexpr Point kCurve[] = {
    {0.000f, 0.0},   {0.0541f, -0.301}, {0.0872f, -1.0}, {0.1202f, -2.0},
    {0.1555f, -3.0}, {0.1955f, -4.0},   {0.2355f, -5.0},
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
