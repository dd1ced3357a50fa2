/*
 * Checks generated masters for every finger class: fixed size and resolution, near-binary pixels,
 * a plausible share of dark ridge pixels, and a ridge period of 8 to 12 pixels as
 * MeasureRidgePeriod finds it. Further tests pin determinism by seed, the spread of
 * DrawFingerClass over 20000 seeds, and the period measure itself on slanted stripes and on
 * pictures with no ridges.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fpsynth/fpsynth.h>
#include <fpsynth/ridge_period.h>

namespace {

using fpsynth::FingerClass;

// All five classes, so the loop below covers each one.
constexpr std::array kClasses = {FingerClass::kArch, FingerClass::kTentedArch,
                                 FingerClass::kLeftLoop, FingerClass::kRightLoop,
                                 FingerClass::kWhorl};

double ShareOfExtremes(const imageio::GreyImage& image) {
  // Pixels within 32 of black or white; a share above 0.85 means the master is close to binary.
  const auto extremes = std::count_if(image.pixels.begin(), image.pixels.end(),
                                      [](std::uint8_t v) { return v < 32 || v > 223; });
  return static_cast<double>(extremes) / static_cast<double>(image.pixels.size());
}

double ShareOfRidge(const imageio::GreyImage& image) {
  const auto dark = std::count_if(image.pixels.begin(), image.pixels.end(),
                                  [](std::uint8_t v) { return v < 128; });
  return static_cast<double>(dark) / static_cast<double>(image.pixels.size());
}

// Every class: the master is finger-sized, binary-like and has ridges about 8 to 12 pixels apart.
TEST(fpsynthMaster, EveryClassIsBinaryLikeWithRealisticPeriod) {
  for (const FingerClass c : kClasses) {
    SCOPED_TRACE(std::string(fpsynth::FingerClassName(c)));
    const imageio::GreyImage a = fpsynth::GenerateMaster(42, c);
    ASSERT_EQ(a.width, fpsynth::kMasterWidth);
    ASSERT_EQ(a.height, fpsynth::kMasterHeight);
    ASSERT_EQ(a.pixels.size(), static_cast<std::size_t>(a.width) * a.height);
    EXPECT_EQ(a.ppi, fpsynth::kResolutionPpi);
    EXPECT_GT(ShareOfExtremes(a), 0.85);
    // The finger covers roughly half the canvas, and ridges about half the finger.
    EXPECT_GT(ShareOfRidge(a), 0.15);
    EXPECT_LT(ShareOfRidge(a), 0.45);
    const fpsynth::RidgePeriod period = fpsynth::MeasureRidgePeriod(a);
    // More than 50 blocks must yield a period, so the measure rests on much of the print.
    EXPECT_GT(period.blocks, 50);
    EXPECT_GE(period.mean_pixels, 8.0);
    EXPECT_LE(period.mean_pixels, 12.0);
  }
}

TEST(fpsynthMaster, SameSeedSamePixelsOtherSeedOtherPrint) {
  const imageio::GreyImage a = fpsynth::GenerateMaster(1, FingerClass::kWhorl);
  const imageio::GreyImage again = fpsynth::GenerateMaster(1, FingerClass::kWhorl);
  const imageio::GreyImage b = fpsynth::GenerateMaster(2, FingerClass::kWhorl);
  EXPECT_EQ(a.pixels, again.pixels);
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    differing += a.pixels[i] != b.pixels[i];
  // At least a tenth of the pixels must differ, so a new seed changes the print broadly, not in a
  // few places.
  EXPECT_GT(differing, a.pixels.size() / 10);
}

TEST(fpsynthMaster, ClassesFollowPopulationShares) {
  constexpr int kDraws = 20000;
  std::array<int, 5> counts{};
  for (int i = 0; i < kDraws; ++i) {
    // Seeds 0 to 19999 in turn; each class's enum value indexes counts, so expected is in enum
    // order.
    ++counts[static_cast<std::size_t>(fpsynth::DrawFingerClass(static_cast<std::uint64_t>(i)))];
  }
  const std::array<double, 5> expected = {0.037, 0.029, 0.338, 0.317, 0.279};
  for (std::size_t c = 0; c < counts.size(); ++c) {
    // Absolute tolerance 0.012: for 0.037 the count may lie from 500 to 980 of 20000.
    EXPECT_NEAR(counts[c] / static_cast<double>(kDraws), expected[c], 0.012) << "class " << c;
  }
}

// The measure itself: parallel stripes of a known period, at a slant.
TEST(fpsynthRidgePeriod, MeasuresKnownStripes) {
  for (const double period : {7.0, 10.0, 13.0}) {
    imageio::GreyImage stripes;
    stripes.width = 200;
    stripes.height = 160;
    for (int y = 0; y < stripes.height; ++y) {
      for (int x = 0; x < stripes.width; ++x) {
        // The direction (0.8, 0.6) has length 1, so stripes are exactly period pixels apart across
        // the slant.
        const double phase = (0.8 * x + 0.6 * y) / period * 2 * 3.14159265358979;
        // Values stay between 27 and 227.
        stripes.pixels.push_back(static_cast<std::uint8_t>(127.5 + 100 * std::sin(phase)));
      }
    }
    const fpsynth::RidgePeriod measured = fpsynth::MeasureRidgePeriod(stripes);
    EXPECT_GT(measured.blocks, 20);
    // The measured mean must be within 0.4 pixel of the drawn period.
    EXPECT_NEAR(measured.mean_pixels, period, 0.4);
  }
  // An empty picture and a flat one yield no blocks.
  EXPECT_EQ(fpsynth::MeasureRidgePeriod(imageio::GreyImage{}).blocks, 0);
  imageio::GreyImage flat{100, 100, 500, std::vector<std::uint8_t>(100 * 100, 200)};
  EXPECT_EQ(fpsynth::MeasureRidgePeriod(flat).blocks, 0);
}

}  // namespace
