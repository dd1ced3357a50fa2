// The calibration: the engine's curve and curves fitted to impostor scores.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calibration.h"

namespace {

using fpengine::CalibrationPoint;

TEST(fpengine_calibration, EngineCurveIsMonotoneAndBounded) {
  double last = 1.0;
  for (float raw = -0.1f; raw <= 1.2f; raw += 0.001f) {
    const double p = fpengine::FalseMatchProbability(raw);
    EXPECT_LE(p, last) << raw;
    EXPECT_GE(p, 1e-12);
    EXPECT_LE(p, 1.0);
    last = p;
  }
  EXPECT_EQ(fpengine::FalseMatchProbability(std::nanf("")), 1.0);
}

// Impostor scores whose share above s is known: raw = s * u for u evenly spread over (0, 1)
// in log, so that the share reaching r falls tenfold every 0.1 raw.
std::vector<float> KnownScores(int n) {
  std::vector<float> v;
  for (int k = 0; k < n; ++k)
    v.push_back(-0.1f * static_cast<float>(std::log10((k + 0.5) / n)));
  return v;
}

// The raw similarity that a share `level` of KnownScores reaches.
float KnownRaw(double level) {
  return -0.1f * static_cast<float>(std::log10(level));
}

TEST(fpengine_calibration, FitFollowsAnExponentialTailBeyondThePairs) {
  const std::vector<std::vector<float>> sets = {KnownScores(10000), KnownScores(10000)};
  // As fitted: the body as measured, and the tail's levels where the scores put them, also
  // three decades past the last of the 20,000 (0.5e-4).
  const std::vector<CalibrationPoint> fitted = fpengine::FitCalibration(sets, 0.0);
  ASSERT_GE(fitted.size(), 8u);
  for (const double level : {0.5, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7}) {
    EXPECT_NEAR(std::log10(fpengine::FalseMatchProbability(KnownRaw(level), fitted)),
                std::log10(level), 0.03)
        << level;
  }
  // With the confidence bound on the scale the tail's levels come later (toward more false
  // matches), by a factor that grows with the distance from the pairs, and only there.
  const std::vector<CalibrationPoint> curve = fpengine::FitCalibration(sets);
  EXPECT_NEAR(fpengine::FalseMatchProbability(KnownRaw(1e-1), curve), 1e-1, 2e-3);
  double last_ratio = 1.0;
  for (const double level : {1e-3, 1e-4, 1e-5, 1e-6}) {
    const double ratio = fpengine::FalseMatchProbability(KnownRaw(level), curve) / level;
    EXPECT_GT(ratio, last_ratio) << level;
    EXPECT_LT(ratio, 4.0) << level;
    last_ratio = ratio;
  }
  for (std::size_t k = 1; k < curve.size(); ++k) {
    EXPECT_GT(curve[k].raw, curve[k - 1].raw);
    EXPECT_LT(curve[k].log10_fmr, curve[k - 1].log10_fmr);
  }
}

// The tail comes from the top scores alone: a pool whose top 2 % is twice as spread reaches
// each level twice as far beyond the threshold, whatever the body below it.
TEST(fpengine_calibration, TailScaleComesFromTheTopScores) {
  std::vector<float> wide = KnownScores(20000);
  const float threshold = KnownRaw(0.02);
  for (float& s : wide) {
    if (s > threshold)
      s = threshold + 2.0f * (s - threshold);
    else
      s = threshold - 0.5f * (threshold - s);
  }
  const std::vector<std::vector<float>> sets = {wide};
  const std::vector<CalibrationPoint> fitted = fpengine::FitCalibration(sets, 0.0);
  const float raw = threshold + 2.0f * (KnownRaw(1e-5) - threshold);
  EXPECT_NEAR(std::log10(fpengine::FalseMatchProbability(raw, fitted)), -5.0, 0.05);
}

TEST(fpengine_calibration, TooFewOrTiedScoresStillGiveAUsableCurve) {
  EXPECT_TRUE(fpengine::FitCalibration(std::vector<std::vector<float>>{KnownScores(500)}).empty());
  EXPECT_EQ(fpengine::FalseMatchProbability(0.9f, std::vector<CalibrationPoint>{}), 1.0);
  const std::vector<std::vector<float>> tied = {std::vector<float>(5000, 0.0f)};
  const std::vector<CalibrationPoint> curve = fpengine::FitCalibration(tied);
  ASSERT_FALSE(curve.empty());
  for (std::size_t k = 1; k < curve.size(); ++k)
    EXPECT_GT(curve[k].raw, curve[k - 1].raw);
  EXPECT_EQ(fpengine::FalseMatchProbability(0.0f, curve), 1.0);
}

}  // namespace
