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

TEST(fpengine_calibration, FitReadsTheSharesWithItsMargin) {
  const std::vector<std::vector<float>> sets = {KnownScores(10000), KnownScores(10000)};
  const std::vector<CalibrationPoint> curve = fpengine::FitCalibration(sets);
  ASSERT_GE(curve.size(), 6u);
  // The median is read as measured; from 10 % on a level is reached where half its share
  // is: a little later than the scores say (toward more false matches).
  EXPECT_NEAR(fpengine::FalseMatchProbability(0.0301f, curve), 0.5, 0.02);
  for (const double level : {1e-1, 1e-2, 1e-3}) {
    const float raw = -0.1f * static_cast<float>(std::log10(level / 2));
    EXPECT_NEAR(std::log10(fpengine::FalseMatchProbability(raw, curve)), std::log10(level), 0.05)
        << level;
  }
  // Past the measured shares the tail is flatter than the scores: the level is reached later.
  EXPECT_GT(fpengine::FalseMatchProbability(0.5f, curve), 1e-5 / 2);
  for (std::size_t k = 1; k < curve.size(); ++k) {
    EXPECT_GT(curve[k].raw, curve[k - 1].raw);
    EXPECT_LT(curve[k].log10_fmr, curve[k - 1].log10_fmr);
  }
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
