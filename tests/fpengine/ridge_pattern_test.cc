// The mask's ridge pattern test (off by default): a block is print where the grey levels
// alternate across the flow at a ridge period, not merely where they vary and the flow is
// coherent.

#include "ridge_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fpengine/sample_file.h"
#include "orientation_field.h"
#include "params.h"
#include "segmentation_mask.h"
#include "working_image.h"

namespace fpengine {
namespace {

ExtractionParams TestOn() {
  ExtractionParams p;
  p.seg_ridge_share = 0.2f;
  p.seg_ridge_profile_share = 0.4f;
  return p;
}

float Uniform(std::uint32_t& s) {  // -1..1
  s = s * 1664525u + 1013904223u;
  return static_cast<float>(s >> 8) / static_cast<float>(1u << 23) - 1.0f;
}

FloatPlane Draw(int w, int h, const std::function<float(int, int)>& grey) {
  FloatPlane img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      img.at(x, y) = grey(x, y);
  }
  return img;
}

float MedianShare(const FloatPlane& img, int bx0, int bx1, int by0, int by1) {
  const ExtractionParams p = TestOn();
  const OrientationField field = ComputeOrientationField(img, p);
  const BytePlane all(field.cos2.width, field.cos2.height, 1);
  const FloatPlane share = RidgePatternShare(img, field, all, 0.0f, p);
  std::vector<float> v;
  for (int by = by0; by < by1; ++by) {
    for (int bx = bx0; bx < bx1; ++bx)
      v.push_back(share.at(bx, by));
  }
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

TEST(fpengine_ridge_pattern, WavesOfARidgePeriodPassOtherVariationDoesNot) {
  constexpr int kS = 96;
  std::uint32_t seed = 3;
  struct Case {
    const char* name;
    std::function<float(int, int)> grey;
    bool ridges;
  };
  const Case cases[] = {
      {"fine ridges turned 30 degrees",
       [](int x, int y) { return 128 + 60 * std::cos(2 * kPi * (x * 0.5f + y * 0.866f) / 6.0f); },
       true},
      {"wide ridges", [](int x, int) { return 128 + 60 * std::cos(2 * kPi * x / 13.0f); }, true},
      // Ridges broken into dots along their length: the pixels vary along the ridge too.
      {"dotted ridges",
       [](int x, int y) {
         const float across = std::cos(2 * kPi * y / 9.0f), along = std::cos(2 * kPi * x / 5.0f);
         return 200 - 70 * std::max(0.0f, across) * (along > 0 ? 1.0f : 0.2f);
       },
       true},
      {"a frame's edge", [](int x, int) { return x < kS / 2 + 3 ? 40.0f : 210.0f; }, false},
      {"white noise", [&](int, int) { return 128 + 60 * Uniform(seed); }, false},
  };
  for (const Case& c : cases) {
    const float share = MedianShare(Draw(kS, kS, c.grey), 3, 9, 3, 9);
    if (c.ridges) {
      EXPECT_GT(share, 0.4f) << c.name;
    } else {
      EXPECT_LT(share, 0.15f) << c.name;
    }
  }
}

// A noisy print explains little of the pixels' variance, but most of what the noise leaves.
TEST(fpengine_ridge_pattern, SensorNoiseIsTakenOutOfTheVariance) {
  constexpr int kS = 96;
  std::uint32_t s = 11;
  const FloatPlane img = Draw(kS, kS, [&](int, int y) {
    return 128 + 15 * std::cos(2 * kPi * y / 9.0f) + 50 * Uniform(s);
  });
  ExtractionParams p = TestOn();
  p.seg_ridge_profile_share = 0;  // the pixels' share only
  const OrientationField field = ComputeOrientationField(img, p);
  const BytePlane all(field.cos2.width, field.cos2.height, 1);
  const float noise = 50 / std::sqrt(3.0f);  // std-dev of the uniform noise
  const FloatPlane raw = RidgePatternShare(img, field, all, 0.0f, p);
  const FloatPlane clean = RidgePatternShare(img, field, all, noise, p);
  EXPECT_LT(raw.at(6, 6), 0.2f);
  EXPECT_GT(clean.at(6, 6), 0.6f);
}

// A print on the left; on the right the sensor's light surface, then its dark frame: the
// frame's edge varies as much as ridges do and runs straight, so contrast and flow take it.
TEST(fpengine_ridge_pattern, MaskLeavesOutTheFramesEdge) {
  constexpr int kW = 256, kH = 192, kPrint = 160, kEdge = 208;
  std::uint32_t s = 9;
  const FloatPlane img = Draw(kW, kH, [&](int x, int) {
    const float base = x < kPrint  ? 128 + 60 * std::cos(2 * kPi * x / 9.0f)
                       : x < kEdge ? 200.0f
                                   : 30.0f;
    return base + 4 * Uniform(s);
  });
  auto count = [&](const ExtractionParams& p, int bx0, int bx1) {
    const SegmentationMask m = ComputeSegmentationMask(img, ComputeOrientationField(img, p), p);
    int n = 0;
    for (int by = 0; by < m.blocks.height; ++by) {
      for (int bx = bx0; bx < bx1; ++bx)
        n += m.blocks.at(bx, by);
    }
    return n;
  };
  constexpr int kB = 8, bh = kH / kB;
  const ExtractionParams on = TestOn();
  EXPECT_GE(count(on, 0, kPrint / kB - 2), (kPrint / kB - 2) * bh * 95 / 100);
  EXPECT_EQ(count(on, kEdge / kB - 2, kEdge / kB + 2), 0);
  // Without the test the edge is print: the picture shows the fault.
  ExtractionParams off;
  off.seg_ridge_share = 0;
  EXPECT_GT(count(off, kEdge / kB - 2, kEdge / kB + 2), bh);
}

int MaskBlocks(const std::filesystem::path& file, const ExtractionParams& p) {
  const auto sample = SampleFromImageFile(file.string(), 500);
  if (!sample.ok()) return -1;
  const auto view = fpsample::ParseSample(sample.sample);
  if (!view) return -1;
  const auto image = MakeWorkingImage(*view, p);
  if (!image) return -1;
  return ComputeSegmentationMask(*image, ComputePrintOrientation(*image, p), p).ForegroundBlocks();
}

// Clear prints keep nearly all their mask; a picture with the sensor's frame and background in
// its mask loses them.
TEST(fpengine_ridge_pattern, RealPrintsKeepTheirMask) {
  const std::filesystem::path data(DEDAL_DATA_DIR);
  if (!std::filesystem::exists(data / "fvc2002_db1_b")) GTEST_SKIP() << "no real prints";
  ExtractionParams off;
  off.seg_ridge_share = 0;
  const ExtractionParams on = TestOn();
  for (int finger = 101; finger <= 110; ++finger) {
    const auto file = data / "fvc2002_db1_b" / (std::to_string(finger) + "_1.tif");
    const int before = MaskBlocks(file, off), after = MaskBlocks(file, on);
    ASSERT_GT(before, 0) << file;
    EXPECT_GE(after, before * 85 / 100) << file;
    EXPECT_LE(after, before) << file;
  }
  const auto framed = data / "fvc2000_db3_b" / "102_8.tif";
  if (std::filesystem::exists(framed)) {
    EXPECT_LT(MaskBlocks(framed, on), MaskBlocks(framed, off) * 85 / 100);
  }
}

}  // namespace
}  // namespace fpengine
