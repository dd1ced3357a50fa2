// Quality codes from constructed pictures, each made to show one fault.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "synthetic_print.h"

namespace {

using fptest::EngineTest;
// The picture size every constructed picture here shares; it equals PrintSpec's default 320 x 360,
// so Print's pictures fit MakeSample(kW, kH, ...) without setting the spec's width or height.
constexpr int kW = 320, kH = 360;

// One grey level on every pixel: nothing varies, so there is no flow and no ridge to find.
std::vector<std::uint8_t> Uniform(std::uint8_t v) {
  return std::vector<std::uint8_t>(kW * kH, v);
}

// Grey values from a fixed-seed linear congruential recurrence, so the picture is the same on
// every run and has no ridge flow for the engine to follow.
std::vector<std::uint8_t> Noise() {
  std::vector<std::uint8_t> px(kW * kH);
  std::uint32_t s = 12345;
  for (auto& p : px) {
    s = s * 1664525u + 1013904223u;
    // Only the high byte is kept: both constants are odd, so the lowest bit of s flips on every
    // step and the low bits repeat quickly.
    p = static_cast<std::uint8_t>(s >> 24);
  }
  return px;
}

// A synthetic print at the file's size, with noise held at 2 grey levels instead of the spec's
// default 6, so only mean and contrast set each case's fault.
std::vector<std::uint8_t> Print(double mean, double contrast, int minutiae = 24) {
  fptest::PrintSpec spec;
  spec.mean = mean;
  spec.contrast = contrast;
  spec.minutiae = minutiae;
  spec.noise = 2;
  return fptest::DrawPrint(spec);
}

using fpengine_quality = EngineTest;

TEST_F(fpengine_quality, CodesFromConstructedImages) {
  struct Case {
    std::string picture;
    std::vector<std::uint8_t> pixels;
    int image_quality;
    int features_quality;  // -1: not checked
  };
  // A white picture whose first 80 rows (kW * 80 = 25,600 bytes) are copied from a full print, so
  // print appears only along the top edge.
  std::vector<std::uint8_t> top_band = Uniform(255);
  const auto full = Print(128, 100);
  std::copy(full.begin(), full.begin() + kW * 80, top_band.begin());
  const std::vector<Case> cases = {
      {"white", Uniform(255), FX_QUALITY_NO_IMAGE, FX_QUALITY_FEW_MINUTIAE},
      {"grey", Uniform(128), FX_QUALITY_NO_IMAGE, FX_QUALITY_FEW_MINUTIAE},
      {"black", Uniform(0), FX_QUALITY_TOO_DARK, -1},
      {"faint print on white", Print(235, 14), FX_QUALITY_TOO_LIGHT, -1},
      {"print on black", Print(28, 20), FX_QUALITY_TOO_DARK, -1},
      {"flat print", Print(128, 9), FX_QUALITY_LOW_CONTRAST, -1},
      {"random noise", Noise(), FX_QUALITY_TOO_NOISY, -1},
      {"print at the top edge only", top_band, FX_QUALITY_NO_CENTRAL_REGION, -1},
      {"print without minutiae", Print(128, 100, 0), FX_QUALITY_OK, FX_QUALITY_FEW_MINUTIAE},
      {"good print", Print(128, 100), FX_QUALITY_OK, FX_QUALITY_OK},
  };
  // Each picture goes in at 500 ppi, and each case must still return FP_OK: an unusable picture is
  // reported by its quality code, not by a failed call.
  for (const Case& c : cases) {
    const auto e = Extract(fptest::MakeSample(kW, kH, 500, c.pixels));
    ASSERT_EQ(e.result, FP_OK) << c.picture;
    EXPECT_EQ(e.image_quality, c.image_quality) << c.picture;
    if (c.features_quality >= 0) {
      EXPECT_EQ(e.features_quality, c.features_quality) << c.picture;
    }
    // A picture judged to hold no image must not create a feature set.
    if (c.image_quality == FX_QUALITY_NO_IMAGE) {
      EXPECT_EQ(e.created, 0) << c.picture;
    }
  }
}

TEST_F(fpengine_quality, TinyAndHugeSamples) {
  // Tiny: no print fits; a quality code, not an error.
  const auto tiny = Extract(fptest::MakeSample(20, 20, 500, std::vector<std::uint8_t>(400, 90)));
  ASSERT_EQ(tiny.result, FP_OK);
  EXPECT_EQ(tiny.image_quality, FX_QUALITY_NO_IMAGE);
  EXPECT_EQ(tiny.created, 0);
  // The returned set buffer, whatever its size, stays all zeros when nothing was created.
  EXPECT_EQ(tiny.set, std::vector<std::uint8_t>(tiny.set.size(), 0));
  // One pixel.
  const auto dot = Extract(fptest::MakeSample(1, 1, 500, {7}));
  ASSERT_EQ(dot.result, FP_OK);
  EXPECT_EQ(dot.created, 0);
  // The largest sample the format allows, at the lowest resolution the engine takes.
  const int side = 2048;
  // At 1000 ppi the 2048-pixel side scales to 2048 * 500 / 1000 = 1024 pixels at 500 ppi, which
  // the engine accepts.
  const auto huge =
      Extract(fptest::MakeSample(side, side, 1000, std::vector<std::uint8_t>(side * side, 255)));
  ASSERT_EQ(huge.result, FP_OK);
  EXPECT_EQ(huge.image_quality, FX_QUALITY_NO_IMAGE);
  // At 300 ppi the same sample would need a 3,413-pixel working picture: refused.
  const auto too_big =
      Extract(fptest::MakeSample(side, side, 300, std::vector<std::uint8_t>(side * side, 255)));
  EXPECT_EQ(too_big.result, FP_E_BAD_SAMPLE);
  EXPECT_EQ(too_big.created, 0);
}

TEST_F(fpengine_quality, ResolutionsFrom450To600) {
  // The same finger drawn at 450 and 600 ppi is found as the same finger at 500 ppi.
  fptest::PrintSpec spec;
  const auto reference = Extract(fptest::PrintSample(spec));
  ASSERT_EQ(reference.created, 1);
  for (int ppi : {450, 600}) {
    // The copy keeps the seed, so DrawPrint draws the same random numbers; the fingertip, bend
    // centre and spiral points are all placed as fractions of width and height, so scaling those
    // and the period by f draws the same finger magnified by f (450 ppi: 288 x 324, period 8.1).
    fptest::PrintSpec scaled = spec;
    const double f = ppi / 500.0;
    scaled.width = static_cast<int>(spec.width * f);
    scaled.height = static_cast<int>(spec.height * f);
    scaled.period = spec.period * f;
    const auto e =
        Extract(fptest::MakeSample(scaled.width, scaled.height, ppi, fptest::DrawPrint(scaled)));
    ASSERT_EQ(e.result, FP_OK) << ppi;
    ASSERT_EQ(e.created, 1) << ppi;
    EXPECT_LE(Score(reference.set, e.set), 1e-3) << ppi;
  }
}

}  // namespace
