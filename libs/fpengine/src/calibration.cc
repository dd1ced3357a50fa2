#include "calibration.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

namespace fpengine {
namespace {

// Shares of impostors measured from the pooled scores: the median, then one a decade.
constexpr double kMeasuredShares[] = {0.5, 0.1, 0.01, 0.001};
// From 10 % on, the raw similarity that share reaches is read where the pooled scores hold
// only 1 / kMargin of it: a sensor whose impostors score higher than the pool's (the sets differ
// by up to 1.5 times at 1 % and 0.1 %) still stays near the level. Measured with one set left
// out of the fit: 1.5 kept every set within 1.4 times the level, 2 within 1.04 times.
constexpr double kMargin = 2.0;
// Past the last measured share, fewer than a dozen pooled scores are left: the tail continues
// as a straight line in log10, made this much flatter (in raw a decade) than the last measured
// decade, so that the estimate errs toward more false matches, not fewer.
constexpr float kTailFlattening = 1.15f;
constexpr int kTailDecades = 2;
constexpr std::size_t kMinScores = 1000;

// FitCalibration over the pooled impostor scores of the seven sample sets (fvc2002_db1_b,
// fvc2002_db2_b, fvc2002_db3_b, fvc2004_db1_b, fvc2004_db3_b, fvc2000_db3_b, fvc_db4_b_synthetic;
// 20,160 pairs of different fingers), as printed by `fpengine_accuracy` over all seven folders.
constexpr CalibrationPoint kCurve[] = {
    {0.000f, 0.0},   {0.0327f, -0.301}, {0.0918f, -1.0}, {0.1249f, -2.0},
    {0.1618f, -3.0}, {0.2043f, -4.0},   {0.2468f, -5.0},
};

}  // namespace

double FalseMatchProbability(float raw, std::span<const CalibrationPoint> curve) {
  const int n = static_cast<int>(curve.size());
  if (n < 2 || !(raw > curve[0].raw)) return 1.0;
  double lg = 0;
  int i = 1;
  while (i < n && raw > curve[i].raw)
    ++i;
  if (i < n) {
    const CalibrationPoint a = curve[i - 1], b = curve[i];
    lg = a.log10_fmr + (b.log10_fmr - a.log10_fmr) * (raw - a.raw) / (b.raw - a.raw);
  } else {
    const CalibrationPoint a = curve[n - 2], b = curve[n - 1];
    lg = b.log10_fmr + (b.log10_fmr - a.log10_fmr) * (raw - b.raw) / (b.raw - a.raw);
  }
  const double v = std::pow(10.0, lg);
  return v < 1e-12 ? 1e-12 : (v > 1.0 ? 1.0 : v);
}

double FalseMatchProbability(float raw) {
  return FalseMatchProbability(raw, kCurve);
}

std::span<const CalibrationPoint> EngineCalibration() {
  return kCurve;
}

std::vector<CalibrationPoint> FitCalibration(std::span<const std::vector<float>> impostors) {
  std::vector<float> pool;
  for (const std::vector<float>& s : impostors)
    pool.insert(pool.end(), s.begin(), s.end());
  if (pool.size() < kMinScores) return {};
  std::sort(pool.begin(), pool.end(), std::greater<>());
  // The raw similarity that the given share of the pool reaches.
  const auto reached = [&](double share) {
    const auto k = static_cast<std::size_t>(share * static_cast<double>(pool.size()));
    return pool[std::min(k, pool.size() - 1)];
  };
  std::vector<CalibrationPoint> curve = {{0.0f, 0.0}};
  for (const double share : kMeasuredShares) {
    const double read_at = share < 0.5 ? share / kMargin : share;
    // Rising in raw even where the pool has ties.
    const float raw = std::max(reached(read_at), curve.back().raw + 1e-4f);
    curve.push_back({raw, std::log10(share)});
  }
  const CalibrationPoint a = curve[curve.size() - 2], b = curve.back();
  const float per_decade =
      kTailFlattening * (b.raw - a.raw) / static_cast<float>(a.log10_fmr - b.log10_fmr);
  for (int d = 1; d <= kTailDecades; ++d)
    curve.push_back({b.raw + per_decade * static_cast<float>(d), b.log10_fmr - d});
  return curve;
}

// From the first-look lines of the accuracy runs on the seven sample sets. Of all pairs (genuine
// and impostor) that reach 1e-5, the lowest first look was 0.0242 (fvc2002_db3_b; 0.025-0.039 on
// the others); of templates from impressions 1-4 against impressions 5-8, 0.042 (fvc2002_db3_b).
// The floor is 0.83 times the lowest of them, and settles 76-94 % of the impostor pairs, whose
// median first look is about 0.013. At 1e-4 the lowest was 0.0165 (db3), too near that median for
// a floor to settle much: looser levels get no first look.
float FirstLookFloor(double level) {
  return level <= 1e-5 * (1 + 1e-9) ? 0.020f : 0.0f;
}

}  // namespace fpengine
