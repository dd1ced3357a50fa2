/*
 * Checks rendering of impressions from generated masters: output size and resolution, determinism
 * by seed, ridge spacing, resemblance between touches of one finger, refusal of bad options and
 * masters, and set generation that gives the same result for any thread count. The fixture keeps
 * three masters in a function-local static, generated on first request and reused by later calls
 * in the same process. Correlation compares two renderings pixel by pixel to judge how alike they
 * are.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <fpsynth/fpsynth.h>
#include <fpsynth/ridge_period.h>

namespace {

using fpsynth::FingerClass;
using fpsynth::ImpressionOptions;

// Masters are made on first use: each test runs in its own process.
class fpsynthImpression : public ::testing::Test {
 protected:
  // i must be 0, 1 or 2; an empty slot means that master has not been generated yet.
  static const imageio::GreyImage& Master(std::size_t i) {
    static const FingerClass kClasses[] = {FingerClass::kLeftLoop, FingerClass::kWhorl,
                                           FingerClass::kRightLoop};
    static std::vector<imageio::GreyImage> masters(3);
    // Seeds are 11 + i, so Master(1) is GenerateMaster(12, kWhorl).
    if (masters[i].empty()) masters[i] = fpsynth::GenerateMaster(11 + i, kClasses[i]);
    return masters[i];
  }
};

// Normalised cross-correlation of two pictures of the same size.
double Correlation(const imageio::GreyImage& a, const imageio::GreyImage& b) {
  // b must hold at least n pixels; if either picture is flat, aa or bb is zero and the result is
  // 0/0, NaN.
  const std::size_t n = a.pixels.size();
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ma += a.pixels[i];
    mb += b.pixels[i];
  }
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double da = a.pixels[i] - ma, db = b.pixels[i] - mb;
    ab += da * db;
    aa += da * da;
    bb += db * db;
  }
  // The result lies from -1 to 1, with 1 meaning equal up to brightness and contrast.
  return ab / std::sqrt(aa * bb);
}

TEST_F(fpsynthImpression, SizesAsAsked) {
  struct Size {
    int width, height;
  };
  for (const Size s :
       {Size{300, 300}, Size{388, 374}, Size{256, 360}, Size{64, 64}, Size{640, 480}}) {
    ImpressionOptions options;
    options.width = s.width;
    options.height = s.height;
    const imageio::GreyImage image = fpsynth::RenderImpression(Master(0), 5, options);
    EXPECT_EQ(image.width, s.width);
    EXPECT_EQ(image.height, s.height);
    EXPECT_EQ(image.ppi, fpsynth::kResolutionPpi);
    // Pixel count must be exactly width times height, e.g. 388 by 374 gives 145112.
    EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(s.width) * s.height);
  }
}

TEST_F(fpsynthImpression, SameSeedSamePixelsOtherSeedOtherPixels) {
  const ImpressionOptions options;
  const imageio::GreyImage a = fpsynth::RenderImpression(Master(1), 77, options);
  const imageio::GreyImage b = fpsynth::RenderImpression(Master(1), 77, options);
  const imageio::GreyImage c = fpsynth::RenderImpression(Master(1), 78, options);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_NE(a.pixels, c.pixels);
}

// Ridges keep a realistic spacing through placement, distortion and pressure.
TEST_F(fpsynthImpression, RidgePeriodInRealisticRange) {
  const ImpressionOptions options;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    const fpsynth::RidgePeriod period =
        fpsynth::MeasureRidgePeriod(fpsynth::RenderImpression(Master(seed - 1), seed, options));
    // More than 40 blocks must yield a period, so a mostly empty rendering fails.
    EXPECT_GT(period.blocks, 40);
    EXPECT_GE(period.mean_pixels, 8.0);
    EXPECT_LE(period.mean_pixels, 12.0);
  }
}

// With the finger held still, two touches of one finger look alike and touches of different
// fingers do not: the impressions come from their master, not from noise.
TEST_F(fpsynthImpression, TouchesOfOneFingerCorrelateMoreThanOfDifferentFingers) {
  ImpressionOptions still;
  // With no rotation, translation or distortion the touches stay aligned, so pixel correlation can
  // compare them.
  still.max_rotation_degrees = 0;
  still.max_translation_pixels = 0;
  still.distortion = 0;
  std::vector<std::vector<imageio::GreyImage>> touches(3);
  for (std::size_t f = 0; f < touches.size(); ++f) {
    for (std::uint64_t s = 0; s < 2; ++s) {
      // Finger f, touch s gets seed 100 + 10f + s, e.g. finger 2, touch 1 is 121, so no seed
      // repeats.
      touches[f].push_back(fpsynth::RenderImpression(Master(f), 100 + 10 * f + s, still));
    }
  }
  double lowest_same = 1.0, highest_different = -1.0;
  for (std::size_t f = 0; f < touches.size(); ++f) {
    lowest_same = std::min(lowest_same, Correlation(touches[f][0], touches[f][1]));
    for (std::size_t g = f + 1; g < touches.size(); ++g) {
      // Touch 0 of one finger against touch 1 of another, three pairs in all.
      highest_different = std::max(highest_different, Correlation(touches[f][0], touches[g][1]));
    }
  }
  EXPECT_GT(lowest_same, 0.3);
  // The weakest same-finger match must beat the strongest cross-finger match by at least 0.2.
  EXPECT_GT(lowest_same, highest_different + 0.2);
}

TEST_F(fpsynthImpression, RefusesBadOptionsAndMasters) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each entry breaks exactly one field, so a refusal can only come from that field.
  std::vector<ImpressionOptions> bad(10);
  bad[0].width = 0;
  bad[1].height = fpsynth::kMaxImageSide + 1;
  bad[2].width = fpsynth::kMinImageSide - 1;
  bad[3].max_rotation_degrees = 91;
  bad[4].max_translation_pixels = -1;
  // NaN and infinity must be refused like values out of range.
  bad[5].distortion = nan;
  bad[6].partiality = 2.5;
  bad[7].pressure = -0.1;
  bad[8].noise = std::numeric_limits<double>::infinity();
  bad[9].max_rotation_degrees = nan;
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(fpsynth::ValidOptions(bad[i])) << i;
    // A refused option set gives an empty image, not a partial one.
    EXPECT_TRUE(fpsynth::RenderImpression(Master(0), 1, bad[i]).empty()) << i;
  }
  const ImpressionOptions good;
  imageio::GreyImage short_pixels = Master(0);
  // One pixel short of width times height.
  short_pixels.pixels.pop_back();
  // A 10 by 10 master at 500 ppi with a complete pixel vector is still refused.
  imageio::GreyImage tiny{10, 10, 500, std::vector<std::uint8_t>(100, 0)};
  for (const imageio::GreyImage& master : {imageio::GreyImage{}, short_pixels, tiny}) {
    EXPECT_TRUE(fpsynth::RenderImpression(master, 1, good).empty());
  }
  // A blank master is no finger at all, yet still gives a picture of the right size.
  imageio::GreyImage blank{200, 200, 500, std::vector<std::uint8_t>(200 * 200, 255)};
  EXPECT_EQ(fpsynth::RenderImpression(blank, 1, good).width, good.width);
}

TEST(fpsynthSet, SameForAnyThreadCountAndRefusesBadCounts) {
  ImpressionOptions small;
  small.width = 256;
  small.height = 360;
  // Arguments are seed, fingers, impressions, options and thread count; only the thread count
  // differs between the two sets.
  const auto one = fpsynth::GenerateSet(9, 2, 2, small, 1);
  const auto two = fpsynth::GenerateSet(9, 2, 2, small, 2);
  ASSERT_EQ(one.size(), 2U);
  ASSERT_EQ(two.size(), 2U);
  for (std::size_t f = 0; f < one.size(); ++f) {
    EXPECT_EQ(one[f].finger_class, two[f].finger_class);
    EXPECT_EQ(one[f].master.pixels, two[f].master.pixels);
    ASSERT_EQ(one[f].impressions.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(one[f].impressions[i].pixels, two[f].impressions[i].pixels);
    }
  }
  // The two fingers of a set get different masters.
  EXPECT_NE(one[0].master.pixels, one[1].master.pixels);
  EXPECT_TRUE(fpsynth::GenerateSet(9, 0, 1, small, 1).empty());
  EXPECT_TRUE(fpsynth::GenerateSet(9, fpsynth::kMaxFingers + 1, 1, small, 1).empty());
  EXPECT_TRUE(fpsynth::GenerateSet(9, 1, 0, small, 1).empty());
  EXPECT_TRUE(fpsynth::GenerateSet(9, 1, fpsynth::kMaxImpressions + 1, small, 1).empty());
  EXPECT_TRUE(fpsynth::GenerateFinger(9, 0, 1, small).impressions.empty());
}

}  // namespace
