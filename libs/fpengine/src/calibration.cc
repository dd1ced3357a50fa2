#include "calibration.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

namespace fpengine {
namespace {

// The body of the curve: the median and 10 % as the pooled scores give them.
constexpr double kBodyShares[] = {0.5, 0.1};
// The tail: the top kTailShare of the pooled scores, as peaks over a threshold. Their excesses
// over it are fitted by an exponential (a generalised Pareto of shape 0). Fitted free on the
// seven sets' pool with the top 0.5 to 8 % as peaks, the shape stayed within -0.10..0.07 and a
// likelihood-ratio test did not reject 0 at 5 % (on the top 0.25 % alone it did, shape -0.32:
// lighter than the exponential), while the free fit's 1e-5 point moved by 0.04 raw with the
// threshold. The exponential makes the tail a straight line in log10, continued past the last
// point.
constexpr double kTailShare = 0.02;
// The scale used is the upper end of its one-sided confidence interval (kTailConfidenceZ, 95 %;
// 2 k scale / fitted scale is chi-square with 2 k degrees of freedom for k independent excesses):
// the error is toward more false matches, not fewer.
constexpr int kTailDecades[] = {2, 3, 4, 5, 6};
constexpr std::size_t kMinScores = 1000;
// Ties (or a pool all alike) still leave each point above the one before.
constexpr float kLeastRise = 1e-4f;

// FitCalibration over the pooled impostor scores of the seven sample sets (fvc2002_db1_b,
// fvc2002_db2_b, fvc2002_db3_b, fvc2004_db1_b, fvc2004_db3_b, fvc2000_db3_b, fvc_db4_b_synthetic;
// 20,160 pairs of different fingers), as printed by `fpengine_accuracy` over all seven folders.
constexpr CalibrationPoint kCurve[] = {
    {0.0000f, 0.000},  {0.0366f, -0.301}, {0.0666f, -1.000}, {0.0875f, -1.699}, {0.0969f, -2.000},
    {0.1280f, -3.000}, {0.1591f, -4.000}, {0.1902f, -5.000}, {0.2213f, -6.000},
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

std::vector<CalibrationPoint> FitCalibration(std::span<const std::vector<float>> impostors,
                                             double tail_z) {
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
  const auto add = [&](float raw, double log10_fmr) {
    curve.push_back({std::max(raw, curve.back().raw + kLeastRise), log10_fmr});
  };
  for (const double share : kBodyShares)
    add(reached(share), std::log10(share));
  // Peaks over the threshold: the k highest scores and their mean excess over the next one.
  const auto k = static_cast<std::size_t>(kTailShare * static_cast<double>(pool.size()));
  const float threshold = pool[k];
  double excess = 0;
  for (std::size_t i = 0; i < k; ++i)
    excess += pool[i] - threshold;
  const double scale = excess / static_cast<double>(k);
  // The chi-square quantile by Wilson and Hilferty's cube (within 0.1 % from 20 excesses on).
  const double dof = 2.0 * static_cast<double>(k);
  const double c = 2.0 / (9.0 * dof);
  const double chi = dof * std::pow(std::max(1.0 - c - tail_z * std::sqrt(c), 0.1), 3);
  const double upper_scale = scale * dof / chi;
  const double share_at_threshold = static_cast<double>(k) / static_cast<double>(pool.size());
  add(threshold, std::log10(share_at_threshold));
  for (const int d : kTailDecades) {
    const double lg = -static_cast<double>(d);
    const double raw = threshold + upper_scale * std::log(share_at_threshold * std::pow(10.0, d));
    add(static_cast<float>(raw), lg);
  }
  return curve;
}

// From the first-look lines of the accuracy runs on the seven sample sets, with the curve
// above. Of all pairs (genuine and impostor) that reach 1e-5, the lowest first look is 0.0195
// (fvc2004_db1_b, lifted by the ridge period's factor; 0.0226-0.0476 on the others). The floor
// was set at 0.83 times the lowest when that was 0.0230, and settles 94-98 % of the impostor
// pairs, whose median first look is about 0.013; its margin is now thin (0.97 times). At 1e-4
// the lowest was 0.0183 (fvc2002_db2_b), too near that median for a floor to settle much:
// looser levels get no first look.
// Templates from impressions 1-4 against impressions 5-8 that reach 1e-5 look far more alike:
// the lowest is 0.0378 (fvc2002_db3_b; 0.0386-0.1183 on the others, and it has not been under
// 0.0298 with any earlier matcher), so a registration template's floor stands at 0.63 times
// that. Against the synthetic gallery it settles 89 % of the templates instead of 81 %, which
// halves the time of a search.
float FirstLookFloor(double level, bool registration) {
  if (level > 1e-5 * (1 + 1e-9)) return 0.0f;
  return registration ? 0.024f : 0.019f;
}

}  // namespace fpengine
