// The extraction's fast forms against the plain forms they replace: the same bits on drawn and
// real prints, at sizes that end inside a four-pixel cell and inside a 64-pixel word.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fpengine/sample_file.h"
#include "fpengine/sample_format.h"
#include "nearest_int.h"
#include "orientation_field.h"
#include "params.h"
#include "ridge_enhancement.h"
#include "ridge_frequency.h"
#include "ridge_skeleton.h"
#include "segmentation_mask.h"
#include "synthetic_print.h"
#include "working_image.h"

namespace fpengine {
namespace {

bool SameBits(const FloatPlane& a, const FloatPlane& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a.values[i]) != std::bit_cast<std::uint32_t>(b.values[i]))
      return false;
  }
  return true;
}

// Orientation field, ridge period and enhancement (four at a time and one at a time) and
// skeleton (fast and reference) of one sample, through the extraction's own stages (the
// engine's field is this one: no contrast normalisation by default).
void ExpectFastFormsEqual(const std::vector<std::uint8_t>& sample, const ExtractionParams& p,
                          const std::string& what) {
  const auto view = fpsample::ParseSample(sample);
  ASSERT_TRUE(view) << what;
  const std::optional<FloatPlane> image = MakeWorkingImage(*view, p);
  ASSERT_TRUE(image) << what;
  const OrientationField field = ComputeOrientationField(*image, p, true);
  const OrientationField plain_field = ComputeOrientationField(*image, p, false);
  EXPECT_TRUE(SameBits(field.cos2, plain_field.cos2) && SameBits(field.sin2, plain_field.sin2) &&
              SameBits(field.coherence, plain_field.coherence))
      << what;
  const SegmentationMask mask = ComputeSegmentationMask(*image, field, p);
  ASSERT_GT(mask.ForegroundBlocks(), 0) << what;
  const RidgePeriod period = ComputeRidgePeriod(*image, field, mask, p, true);
  const RidgePeriod plain_period = ComputeRidgePeriod(*image, field, mask, p, false);
  EXPECT_TRUE(SameBits(period.period, plain_period.period)) << what;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(period.median),
            std::bit_cast<std::uint32_t>(plain_period.median))
      << what;
  const FloatPlane wide = EnhanceRidges(*image, field, period, mask, p, true);
  const FloatPlane plain = EnhanceRidges(*image, field, period, mask, p, false);
  EXPECT_TRUE(SameBits(wide, plain)) << what;
  const BytePlane ridges = BinariseRidges(plain, mask);
  EXPECT_EQ(ComputeRidgeSkeleton(ridges, p.speck_area, true).values,
            ComputeRidgeSkeleton(ridges, p.speck_area, false).values)
      << what;
}

TEST(fpengine_extraction_fast, DrawnPrintsGiveTheSameBits) {
  // Widths that end inside a cell of four and a word of 64; a block of 6 (not a multiple of
  // the cell) takes the plain across pass.
  for (const auto& [w, h, block] :
       {std::tuple{317, 301, 8}, std::tuple{256, 260, 8}, std::tuple{322, 359, 6}}) {
    fptest::PrintSpec spec;
    spec.seed = static_cast<std::uint64_t>(w * 7 + block);
    spec.width = w;
    spec.height = h;
    spec.noise = 12.0;
    ExtractionParams p;
    p.block = block;
    ExpectFastFormsEqual(
        fptest::PrintSample(spec), p,
        std::to_string(w) + "x" + std::to_string(h) + " block " + std::to_string(block));
  }
}

TEST(fpengine_extraction_fast, RealPrintsGiveTheSameBits) {
  // 388 x 374, 640 x 480 and 569 ppi reduced to 500 (a size not a multiple of four).
  const std::filesystem::path data(DEDAL_DATA_DIR);
  int tried = 0;
  for (const auto& [set, ppi] : {std::pair{"fvc2002_db1_b", 500}, std::pair{"fvc2004_db1_b", 500},
                                 std::pair{"fvc2002_db2_b", 569}}) {
    for (const char* file : {"101_1.tif", "104_3.tif", "110_2.tif"}) {
      const std::filesystem::path path = data / set / file;
      if (!std::filesystem::exists(path)) continue;
      const auto s = SampleFromImageFile(path, ppi);
      ASSERT_TRUE(s.ok()) << s.error;
      ExpectFastFormsEqual(s.sample, ExtractionParams{}, path.string());
      ++tried;
    }
  }
  if (tried == 0) GTEST_SKIP() << "no real prints in " << data;
}

TEST(fpengine_extraction_fast, SkeletonOfNoiseAtWordEdges) {
  // Random pixels and blobs: specks and holes of every size, ridges touching only diagonally,
  // lines that cross word boundaries and run along the picture's edge.
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{2, 5}, std::pair{63, 40}, std::pair{64, 64},
                             std::pair{65, 33}, std::pair{130, 71}}) {
    for (const int density : {20, 50, 80}) {
      BytePlane ridges(w, h);
      for (std::uint8_t& v : ridges.values)
        v = static_cast<int>(next() % 100) < density;
      for (int blob = 0; blob < 3; ++blob) {
        const int cx = static_cast<int>(next() % w), cy = static_cast<int>(next() % h);
        const int r = 1 + static_cast<int>(next() % 6);
        for (int y = std::max(0, cy - r); y < std::min(h, cy + r + 1); ++y) {
          for (int x = std::max(0, cx - r); x < std::min(w, cx + r + 1); ++x)
            ridges.at(x, y) = blob != 1;  // two solid blobs, one hole
        }
      }
      for (const int min_area : {1, 6, 30}) {
        EXPECT_EQ(ComputeRidgeSkeleton(ridges, min_area, true).values,
                  ComputeRidgeSkeleton(ridges, min_area, false).values)
            << w << "x" << h << " density " << density << " min area " << min_area;
      }
    }
  }
}

TEST(fpengine_extraction_fast, NearestIntRoundsLikeLround) {
  std::vector<float> values = {0.0f,        -0.0f,      0.5f,       -0.5f,       1.5f,   -1.5f,
                               2.5f,        -2.5f,      0.49f,      -0.49f,      388.5f, -7.5f,
                               1e6f + 0.5f, 8388607.5f, 8388608.0f, -8388609.0f, 1.0e9f, -1.0e9f};
  for (float v : {0.5f, 1.5f, 2.5f, 100.5f, -0.5f, -3.5f}) {  // either side of the halves
    values.push_back(std::nextafter(v, std::numeric_limits<float>::infinity()));
    values.push_back(std::nextafter(v, -std::numeric_limits<float>::infinity()));
  }
  for (float v = -40.0f; v < 40.0f; v += 0.0625f)
    values.push_back(v);
  for (const float v : values)
    EXPECT_EQ(NearestInt(v), static_cast<int>(std::lround(v))) << v;
}

}  // namespace
}  // namespace fpengine
