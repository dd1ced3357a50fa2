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
// fvc_db4_b_synthetic (2026-12-13, extraction, ridge flow comparison and minutiae in order of
// direction as now built; 2,880 pairs of different fingers each): for each share of impostors, the
// largest raw similarity reached by that share in any of the three sets (median 0.054, 10 % 0.087,
// 1 % 0.120, 0.1 % 0.156; the highest of all 8,640 was 0.190). Below 0.1 % the sets are too small
// to measure, so the tail continues as a straight line in log10 made flatter than the last measured
// decade (0.040 raw a decade instead of 0.035), so that the estimate errs toward more false
// matches, not fewer. Between points the logarithm is interpolated linearly; beyond the last point
// the last slope continues.
constexpr Point kCurve[] = {
    {0.000f, 0.0},   {0.0543f, -0.301}, {0.0869f, -1.0}, {0.1202f, -2.0},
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

// From the first-look lines of the same runs. Of all pairs (genuine and impostor) that reach
// 1e-5, the lowest first look was 0.0282 (db1), 0.0321 (db3) and 0.0338 (synthetic); of
// templates from impressions 1-4 against impressions 5-8, 0.0514, 0.0382 and 0.0343. The floor
// is 0.7 times the lowest of them, and settles 96-98 % of the impostor pairs, whose median
// first look is about 0.013. At 1e-4 the lowest was 0.0165 (db3), too near that median for a
// floor to settle much: looser levels get no first look.
float FirstLookFloor(double level) {
  return level <= 1e-5 * (1 + 1e-9) ? 0.020f : 0.0f;
}

}  // namespace fpengine
