// Matching: the same finger moved and turned matches; different fingers do not. Real prints
// when the shared data folder exists, synthetic ones otherwise.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "fpengine/sample_file.h"
#include "fpengine/sample_format.h"
#include "synthetic_print.h"
#ifdef FPENGINE_HAVE_FPSYNTH
#include <fpsynth/fpsynth.h>
#endif

namespace {

using fptest::EngineTest;

using fpengine_match = EngineTest;

TEST_F(fpengine_match, TurnedAndMovedCopiesMatch) {
  fptest::PrintSpec spec;
  const auto enrolled = Extract(fptest::PrintSample(spec), FX_PURPOSE_PREREGISTRATION);
  ASSERT_EQ(enrolled.created, 1);
  const std::vector<fptest::Pose> poses = {{0, 0, 0},    {20, 0, 0},   {-35, 10, -8},
                                           {10, 30, 20}, {0, -25, 15}, {45, 0, 0}};
  for (const auto& pose : poses) {
    const auto probe = Extract(fptest::PrintSample(spec, pose));
    ASSERT_EQ(probe.created, 1);
    // Starts at 0, so the match check below fails if Score never writes the decision.
    int decision = 0;
    const double score = Score(enrolled.set, probe.set, &decision);
    // Lower scores mean closer matches, so 1e-5 is an upper bound for a genuine pair; the message
    // names the pose that failed.
    EXPECT_LE(score, 1e-5) << "turned " << pose.angle_degrees << " moved " << pose.dx << ","
                           << pose.dy;
    EXPECT_EQ(decision, 1);
  }
}

// Four prints from seeds 11 to 14 are compared in every ordered pair. Swapping the two sets must
// give the same score, a set against itself must score at most 1e-5, and different seeds must
// score above 1e-3 and be decided non-matches.
TEST_F(fpengine_match, DifferentFingersDoNotMatch) {
  std::vector<std::vector<std::uint8_t>> sets;
  for (std::uint64_t seed = 11; seed < 15; ++seed) {
    fptest::PrintSpec spec;
    spec.seed = seed;
    sets.push_back(Extract(fptest::PrintSample(spec)).set);
  }
  for (std::size_t i = 0; i < sets.size(); ++i) {
    for (std::size_t j = 0; j < sets.size(); ++j) {
      // Starts at -1, so the decision == 0 check passes only if Score wrote a 0.
      int decision = -1;
      const double score = Score(sets[i], sets[j], &decision);
      EXPECT_EQ(score, Score(sets[j], sets[i])) << "swapped " << i << " vs " << j;
      if (i == j) {
        EXPECT_LE(score, 1e-5);
      } else {
        EXPECT_GT(score, 1e-3) << i << " vs " << j;
        EXPECT_EQ(decision, 0);
      }
    }
  }
}

// Pose {15, 12, 0} of the default print is the genuine pair and seed 99 is the impostor. The
// decision is a match when the score is at most the level.
TEST_F(fpengine_match, DecisionFollowsTheSecurityLevel) {
  fptest::PrintSpec spec;
  const auto a = Extract(fptest::PrintSample(spec));
  const auto b = Extract(fptest::PrintSample(spec, {15, 12, 0}));
  spec.seed = 99;
  const auto c = Extract(fptest::PrintSample(spec));
  const double genuine = Score(a.set, b.set);
  const double impostor = Score(a.set, c.set);
  // The genuine score must be positive because it becomes the security level below.
  ASSERT_GT(genuine, 0);
  ASSERT_LT(genuine, impostor);
  ASSERT_EQ(McSetSecurityLevel(mc_, 1.0), FP_OK);
  int decision = 0;
  // Only the decision is checked here; the score is discarded.
  Score(a.set, c.set, &decision);
  EXPECT_EQ(decision, 1);  // at level 1 everything matches
  // Setting the level to the genuine score itself tests the boundary: a score equal to the level
  // still matches.
  ASSERT_EQ(McSetSecurityLevel(mc_, genuine), FP_OK);
  Score(a.set, b.set, &decision);
  EXPECT_EQ(decision, 1);  // score <= level
}

// The test skips when the data folder is absent. Each finger's first impression is compared with
// every second impression: the same finger (i == j) must score at most 1e-3, other fingers above
// it, and argument order must not change the score.
TEST_F(fpengine_match, RealPrints) {
  const std::filesystem::path dir = std::filesystem::path(DEDAL_DATA_DIR) / "fvc2002_db1_b";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no real prints in " << dir;
  // Fingers whose first two impressions overlap well; first impressions of others as impostors.
  std::vector<std::vector<std::uint8_t>> first, second;
  for (int finger : {101, 104, 105, 108}) {
    for (int impression : {1, 2}) {
      const auto file = dir / (std::to_string(finger) + "_" + std::to_string(impression) + ".tif");
      auto s = fpengine::SampleFromImageFile(file, 500);
      ASSERT_TRUE(s.ok()) << s.error;
      const auto e = Extract(s.sample);
      // A failed extraction stops the test, because the i == j pairing relies on first and second
      // staying in step.
      ASSERT_EQ(e.created, 1) << file;
      (impression == 1 ? first : second).push_back(e.set);
    }
  }
  for (std::size_t i = 0; i < first.size(); ++i) {
    for (std::size_t j = 0; j < second.size(); ++j) {
      const double score = Score(first[i], second[j]);
      EXPECT_EQ(score, Score(second[j], first[i])) << "swapped " << i << " vs " << j;
      if (i == j) {
        EXPECT_LE(score, 1e-3) << "genuine " << i;
      } else {
        EXPECT_GT(score, 1e-3) << "impostor " << i << " vs " << j;
      }
    }
  }
}

// Two synthetic fingers from generator seed 7 each give two impressions, turned up to 15 degrees
// and shifted up to 30 pixels, with noise 0.5. Only the order of scores is checked, not
// thresholds.
TEST_F(fpengine_match, SyntheticImpressions) {
#ifndef FPENGINE_HAVE_FPSYNTH
  GTEST_SKIP() << "the synthetic-print generator is not built";
#else
  fpsynth::ImpressionOptions options;
  options.max_rotation_degrees = 15;
  options.max_translation_pixels = 30;
  options.noise = 0.5;
  std::vector<std::vector<std::uint8_t>> first, second;
  for (int finger = 1; finger <= 2; ++finger) {
    const fpsynth::SyntheticFinger f = fpsynth::GenerateFinger(7, finger, 2, options);
    ASSERT_EQ(f.impressions.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      const auto& img = f.impressions[k];
      const auto sample =
          fptest::MakeSample(img.width, img.height, fpsynth::kResolutionPpi, img.pixels);
      (k == 0 ? first : second).push_back(Extract(sample).set);
    }
  }
  // Each first impression must score lower against its own finger's second impression than against
  // the other finger's.
  EXPECT_LT(Score(first[0], second[0]), Score(first[0], second[1]));
  EXPECT_LT(Score(first[1], second[1]), Score(first[1], second[0]));
#endif
}

}  // namespace
