// Extraction stages on constructed inputs: the working image, the print mask, thinning, and
// which minutiae are kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "minutiae_detection.h"
#include "orientation_field.h"
#include "params.h"
#include "ridge_enhancement.h"
#include "ridge_skeleton.h"
#include "segmentation_mask.h"
#include "wet_map.h"
#include "working_image.h"

namespace fpengine {
namespace {

constexpr int kBlock = 8;

// A field of vertical ridges, fully coherent.
OrientationField VerticalField(int width, int height) {
  OrientationField f;
  f.block = kBlock;
  const int bw = (width + kBlock - 1) / kBlock, bh = (height + kBlock - 1) / kBlock;
  f.cos2 = FloatPlane(bw, bh, -1.0f);
  f.sin2 = FloatPlane(bw, bh, 0.0f);
  f.coherence = FloatPlane(bw, bh, 1.0f);
  return f;
}

SegmentationMask FullMask(int width, int height) {
  SegmentationMask m;
  m.block = kBlock;
  m.width = width;
  m.height = height;
  m.blocks = BytePlane((width + kBlock - 1) / kBlock, (height + kBlock - 1) / kBlock, 1);
  m.textured = m.blocks;
  return m;
}

void DrawVerticalLine(BytePlane& sk, int x, int y0, int y1) {
  for (int y = y0; y <= y1; ++y)
    sk.at(x, y) = 1;
}

// 8-connected components of set pixels with at least `min_area` pixels.
int CountComponents(const BytePlane& in, int min_area) {
  std::vector<std::uint8_t> seen(in.values.size(), 0);
  int count = 0;
  for (int start = 0; start < static_cast<int>(in.values.size()); ++start) {
    if (!in.values[start] || seen[start]) continue;
    int area = 0;
    std::vector<int> stack{start};
    seen[start] = 1;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      ++area;
      const int x = i % in.width, y = i / in.width;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (!in.contains(x + dx, y + dy)) continue;
          const int j = (y + dy) * in.width + x + dx;
          if (in.values[j] && !seen[j]) {
            seen[j] = 1;
            stack.push_back(j);
          }
        }
      }
    }
    count += area >= min_area;
  }
  return count;
}

// A picture of vertical stripes: column x has grey column_grey(x).
template <typename F>
std::optional<FloatPlane> WorkingImageOfColumns(int width, int height, int ppi, F column_grey) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      pixels[static_cast<std::size_t>(y) * width + x] = column_grey(x);
  }
  const fpsample::SampleView view{{width, height, ppi}, pixels};
  return MakeWorkingImage(view, DefaultParams().extraction);
}

// Darkness-weighted mean column of a working image's middle row (grey 200 is no darkness).
float DarkCentre(const FloatPlane& image, float& darkest) {
  const int y = image.height / 2;
  double sum = 0, weight = 0;
  darkest = 255;
  for (int x = 0; x < image.width; ++x) {
    const float w = std::max(0.0f, 200.0f - image.at(x, y));
    sum += w * x;
    weight += w;
    darkest = std::min(darkest, image.at(x, y));
  }
  return static_cast<float>(sum / std::max(weight, 1e-9));
}

TEST(fpengine_extraction, MildReductionKeepsAThinRidgeInPlaceAndDark) {
  // A 569-ppi reader: a ridge one pixel wide must land where the scale puts it and keep most
  // of its darkness (averaging over 2x2 first moved it by half a source pixel and halved it).
  for (const int column : {100, 101, 147}) {
    const auto image = WorkingImageOfColumns(
        296, 64, 569, [&](int x) { return static_cast<std::uint8_t>(x == column ? 50 : 200); });
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 260);
    float darkest = 0;
    const float expected = (column + 0.5f) * 500.0f / 569.0f - 0.5f;
    EXPECT_NEAR(DarkCentre(*image, darkest), expected, 0.2f) << column;
    EXPECT_LT(darkest, 125.0f) << column;
  }
}

TEST(fpengine_extraction, StrongReductionDoesNotAliasFineStripes) {
  // At 800 ppi stripes two pixels apart are finer than the working image can hold: averaged
  // first they turn flat grey, sampled alone they would make a false pattern of wider stripes.
  const auto image = WorkingImageOfColumns(
      400, 64, 800, [](int x) { return static_cast<std::uint8_t>(x % 2 ? 255 : 0); });
  ASSERT_TRUE(image.has_value());
  const int y = image->height / 2;
  for (int x = 2; x < image->width - 2; ++x)
    EXPECT_NEAR(image->at(x, y), 127.5f, 2.0f) << x;
}

TEST(fpengine_extraction, MaskEndsAtThePictureBorder) {
  const SegmentationMask m = FullMask(96, 80);
  struct Case {
    float x, y;
    bool inside;
  } cases[] = {{48, 40, true}, {48, 7, true},   {48, 6, false}, {6, 40, false},
               {88, 40, true}, {89, 40, false}, {48, 72, true}, {48, 73, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(m.Inside(c.x, c.y, 7.0f), c.inside) << c.x << "," << c.y;
  }
  EXPECT_FALSE(m.At(-1, 10));
  EXPECT_FALSE(m.At(10, -3));
  EXPECT_FALSE(m.At(96, 10));  // past the picture, though the last block column holds it
  EXPECT_TRUE(m.At(95, 79));
}

TEST(fpengine_extraction, RidgesRunningOffThePictureGiveNoEndings) {
  constexpr int kW = 128, kH = 128;
  BytePlane sk(kW, kH);
  // Ridges cut by the picture's top edge end 3 px under it; the others end inside at y = 50.
  // All run off the bottom.
  for (int x = 16; x < kW - 16; x += 12) {
    DrawVerticalLine(sk, x, (x / 12) % 2 ? 3 : 50, kH - 1);
  }
  const ExtractionParams p;
  const Minutiae found = DetectMinutiae(sk, VerticalField(kW, kH), FullMask(kW, kH),
                                        FloatPlane(kW / kBlock, kH / kBlock, 1.0f), p);
  int inside = 0;
  for (const Minutia& m : found) {
    EXPECT_EQ(m.y, 50) << "ending at " << m.x << "," << m.y;
    EXPECT_EQ(m.type, MinutiaType::kEnding);
    EXPECT_NEAR(m.angle, kPi / 2, 0.01f);  // along its ridge, downwards
    ++inside;
  }
  EXPECT_EQ(inside, 4);
}

TEST(fpengine_extraction, CapKeepsMinutiaeInStrongRidges) {
  constexpr int kW = 256, kH = 96;
  BytePlane sk(kW, kH);
  for (int x = 20; x < kW - 20; x += 12)
    DrawVerticalLine(sk, x, 40, kH - 1);
  // Ridges of the left half are clear, those of the right half faint.
  FloatPlane strength(kW / kBlock, kH / kBlock, 1.0f);
  for (int by = 0; by < strength.height; ++by) {
    for (int bx = strength.width / 2; bx < strength.width; ++bx)
      strength.at(bx, by) = 0.3f;
  }
  ExtractionParams p;
  const Minutiae all = DetectMinutiae(sk, VerticalField(kW, kH), FullMask(kW, kH), strength, p);
  ASSERT_EQ(all.size(), 18u);
  p.max_minutiae = 6;
  const Minutiae kept = DetectMinutiae(sk, VerticalField(kW, kH), FullMask(kW, kH), strength, p);
  ASSERT_EQ(kept.size(), 6u);
  for (const Minutia& m : kept)
    EXPECT_LT(m.x, kW / 2 - kBlock);
}

TEST(fpengine_extraction, SkeletonIsThinAndKeepsEveryRidge) {
  constexpr int kW = 160, kH = 140;
  BytePlane ridges(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // Wavy ridges 4-5 px wide, a few specks, and a blob.
      const double phase = (x + 6 * std::sin(y / 13.0)) / 9.0;
      const bool ridge = std::cos(2 * kPi * phase) < -0.1;
      const bool speck = (x % 37 == 5 && y % 29 == 3);
      const bool blob = std::hypot(x - 110.0, y - 90.0) < 9;
      ridges.at(x, y) = ridge || speck || blob;
    }
  }
  const int min_area = ExtractionParams{}.speck_area;
  const BytePlane sk = ComputeRidgeSkeleton(ridges, min_area);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (!sk.at(x, y)) continue;
      EXPECT_TRUE(ridges.at(x, y)) << x << "," << y;
      const bool interior = x > 0 && y > 0 && x + 1 < kW && y + 1 < kH && sk.at(x - 1, y) &&
                            sk.at(x + 1, y) && sk.at(x, y - 1) && sk.at(x, y + 1);
      EXPECT_FALSE(interior) << "thick at " << x << "," << y;
    }
  }
  EXPECT_EQ(CountComponents(sk, 1), CountComponents(ridges, min_area));
}

// The print on the left; on the right a sensor's empty surface: faint column stripes, coherent
// enough to look like ridge flow; the sensor's pixel noise over both.
FloatPlane PrintBesideStripedNoise(int w, int h) {
  FloatPlane img(w, h);
  std::uint32_t s = 7;
  auto uniform = [&s] {  // -1..1
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / static_cast<float>(1u << 23) - 1.0f;
  };
  std::vector<float> column(static_cast<std::size_t>(w));
  for (float& c : column)
    c = 6.9f * uniform();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      img.at(x, y) = (x < w / 2 ? 128 + 25 * std::cos(2 * kPi * y / 9.0f) : 200 + column[x]) +
                     8.7f * uniform();
    }
  }
  return img;
}

TEST(fpengine_extraction, SensorNoiseIsNotForeground) {
  constexpr int kW = 256, kH = 192;
  const FloatPlane img = PrintBesideStripedNoise(kW, kH);
  auto foreground = [&](const ExtractionParams& p, int bx0, int bx1) {
    const SegmentationMask m = ComputeSegmentationMask(img, ComputeOrientationField(img, p), p);
    int n = 0;
    for (int by = 0; by < m.blocks.height; ++by) {
      for (int bx = bx0; bx < bx1; ++bx)
        n += m.blocks.at(bx, by);
    }
    return n;
  };
  const int bh = kH / kBlock, half = kW / kBlock / 2;
  ExtractionParams p;
  EXPECT_EQ(foreground(p, 0, half - 2), (half - 2) * bh);
  EXPECT_EQ(foreground(p, half + 3, 2 * half), 0);
  // Without the noise level, the stripes pass for a print: the picture shows the fault.
  p.seg_noise_factor = 0;
  EXPECT_GT(foreground(p, half + 3, 2 * half), (half - 3) * bh / 2);
}

TEST(fpengine_extraction, BridgesAcrossTheFlowGoInWetBlocksOnly) {
  constexpr int kW = 128, kH = 128;
  BytePlane sk(kW, kH);
  // Two ridges running off the picture, joined by a branch across the flow: two forks, at
  // (60, 64) and (70, 64), 10 px apart along the branch.
  DrawVerticalLine(sk, 59, 0, 63);
  DrawVerticalLine(sk, 59, 65, kH - 1);
  DrawVerticalLine(sk, 71, 0, 63);
  DrawVerticalLine(sk, 71, 65, kH - 1);
  for (int x = 60; x <= 70; ++x)
    sk.at(x, 64) = 1;
  const OrientationField field = VerticalField(kW, kH);
  const SegmentationMask mask = FullMask(kW, kH);
  const FloatPlane strength(kW / kBlock, kH / kBlock, 1.0f);
  const BytePlane dry(mask.blocks.width, mask.blocks.height, 0);
  const BytePlane wet(mask.blocks.width, mask.blocks.height, 1);
  ExtractionParams p;
  struct Case {
    const BytePlane* wet;
    float bridge_length;
    std::size_t found;
  } cases[] = {{&dry, 14, 2}, {&wet, 14, 0}, {&wet, 0, 2}, {nullptr, 14, 0}, {&wet, 8, 2}};
  for (const Case& c : cases) {
    p.bridge_length = c.bridge_length;
    const Minutiae found = DetectMinutiae(sk, field, mask, strength, p, nullptr, c.wet);
    EXPECT_EQ(found.size(), c.found) << "bridge " << c.bridge_length << (c.wet ? "" : " no map");
    for (const Minutia& m : found)
      EXPECT_EQ(m.type, MinutiaType::kBifurcation);
  }
}

TEST(fpengine_extraction, WetBlocksAreDarkForThePrint) {
  constexpr int kW = 128, kH = 64;
  // Ridges every 8 px; on the left the valleys are nearly as dark as the ridges (wet skin).
  FloatPlane image(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x)
      image.at(x, y) = x % 8 < 4 ? 30.0f : (x < kW / 2 ? 60.0f : 230.0f);
  }
  SegmentationMask mask = FullMask(kW, kH);
  mask.blocks.at(1, 1) = 0;  // not print: never wet
  ExtractionParams p;
  const BytePlane wet = FindWetBlocks(image, mask, p);
  ASSERT_EQ(wet.width, mask.blocks.width);
  EXPECT_TRUE(wet.at(2, 4));
  EXPECT_FALSE(wet.at(1, 1));
  EXPECT_FALSE(wet.at(kW / kBlock - 3, 4));
  p.wet_level = 0;
  EXPECT_EQ(FindWetBlocks(image, mask, p).width, 0);
}

TEST(fpengine_extraction, WetBlocksHaveTheirOwnStrengthFloor) {
  const SegmentationMask mask = FullMask(32, 16);  // 4 x 2 blocks
  FloatPlane strength(4, 2, 1.0f);
  strength.at(0, 0) = strength.at(1, 0) = 0.17f;  // weak: one wet block, one dry
  BytePlane wet(4, 2, 0);
  wet.at(0, 0) = 1;
  ExtractionParams p;
  p.wet_min_ridge_strength = 0.15f;
  const SegmentationMask kept = KeepStrongRidges(strength, mask, p, &wet);
  EXPECT_TRUE(kept.blocks.at(0, 0));
  EXPECT_FALSE(kept.blocks.at(1, 0));
  EXPECT_TRUE(kept.blocks.at(2, 0));
  EXPECT_FALSE(KeepStrongRidges(strength, mask, p).blocks.at(0, 0));  // no map: one floor
}

}  // namespace
}  // namespace fpengine
