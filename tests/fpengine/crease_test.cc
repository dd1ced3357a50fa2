// Local contrast, shading removal and crease detection on constructed pictures.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "contrast_normalisation.h"
#include "crease_map.h"
#include "minutiae_detection.h"
#include "orientation_field.h"
#include "params.h"
#include "segmentation_mask.h"

namespace fpengine {
namespace {

constexpr int kW = 160, kH = 128, kBlock = 8;

OrientationField VerticalField() {
  OrientationField f;
  f.block = kBlock;
  f.cos2 = FloatPlane(kW / kBlock, kH / kBlock, -1.0f);
  f.sin2 = FloatPlane(kW / kBlock, kH / kBlock, 0.0f);
  f.coherence = FloatPlane(kW / kBlock, kH / kBlock, 1.0f);
  return f;
}

SegmentationMask FullMask() {
  SegmentationMask m;
  m.block = kBlock;
  m.width = kW;
  m.height = kH;
  m.blocks = BytePlane(kW / kBlock, kH / kBlock, 1);
  m.textured = m.blocks;
  return m;
}

// Vertical dark ridges of period 9 px; their contrast `left` on the left half, `right` on the
// right; a light band across them (a crease) on rows band_top..band_bottom when band_top >= 0.
FloatPlane Ridges(float left, float right, int band_top = -1, int band_bottom = -1) {
  FloatPlane img(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const float a = x < kW / 2 ? left : right;
      img.at(x, y) = 128 - a * std::cos(2 * kPi * x / 9.0f);
      if (y >= band_top && y <= band_bottom) img.at(x, y) = 128 + 1.5f * a;
    }
  }
  return img;
}

// Standard deviation of a plane over the rectangle [x0, x1) x [y0, y1).
float Deviation(const FloatPlane& p, int x0, int x1, int y0, int y1) {
  double s1 = 0, s2 = 0, n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x)
      s1 += p.at(x, y), s2 += p.at(x, y) * p.at(x, y), ++n;
  }
  return static_cast<float>(std::sqrt(s2 / n - (s1 / n) * (s1 / n)));
}

TEST(fpengine_crease, NormalisedContrastIsAlikeInFaintAndStrongAreas) {
  const FloatPlane img = Ridges(8, 60);
  // The square window (one box) and the centre-weighted one (three boxes).
  for (const int passes : {1, 3}) {
    SCOPED_TRACE(passes);
    const FloatPlane out = NormaliseContrast(img, 16, 4.0f, passes);
    const float faint = Deviation(out, 20, 60, 20, 100);
    const float strong = Deviation(out, 100, 140, 20, 100);
    EXPECT_NEAR(faint / strong, 1.0f, 0.05f);
    EXPECT_NEAR(strong, 32.0f, 4.0f);
    // A flat picture is not amplified: the floor holds its (zero) deviation at zero.
    const FloatPlane flat = NormaliseContrast(FloatPlane(kW, kH, 90.0f), 16, 4.0f, passes);
    EXPECT_NEAR(Deviation(flat, 0, kW, 0, kH), 0.0f, 1e-3f);
    EXPECT_NEAR(flat.at(5, 5), 128.0f, 1e-3f);
    // Radius 0 leaves the picture as it is.
    EXPECT_EQ(NormaliseContrast(img, 0, 4.0f, passes).values, img.values);
  }
}

TEST(fpengine_crease, ShadingIsRemovedAndRidgesKept) {
  FloatPlane img = Ridges(20, 20);
  FloatPlane shaded = img;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x)
      shaded.at(x, y) += 0.8f * x;  // a shadow across the picture, 128 grey levels
  }
  const FloatPlane a = RemoveShading(img, 8), b = RemoveShading(shaded, 8);
  // Away from the picture's edges the shadow's slope averages out of a centred window.
  for (int y = 20; y < kH - 20; y += 7) {
    for (int x = 20; x < kW - 20; x += 5)
      EXPECT_NEAR(a.at(x, y), b.at(x, y), 0.01f) << x << "," << y;
  }
  EXPECT_GT(Deviation(b, 20, kW - 20, 20, kH - 20), 12.0f);
}

TEST(fpengine_crease, LightLineAcrossTheRidgesIsACrease) {
  ExtractionParams p;
  p.crease_length = 25;
  const OrientationField field = VerticalField();
  const SegmentationMask mask = FullMask();
  // Faint on one side, strong on the other: the crease (4 px, rows 62-65) is found on both,
  // away from where the window of the local contrast holds both sides.
  const BytePlane creases = FindCreases(Ridges(10, 50, 62, 65), field, mask, p);
  ASSERT_EQ(creases.width, kW / p.crease_cell);
  int on = 0, off = 0;
  for (int cy = 0; cy < creases.height; ++cy) {
    for (int cx = 8; cx < creases.width - 8; ++cx) {
      const int y = cy * p.crease_cell + p.crease_cell / 2;
      const int x = cx * p.crease_cell;
      if (y >= 62 && y <= 65 && std::abs(x - kW / 2) > p.crease_window + 4) {
        on += creases.at(cx, cy);
        EXPECT_TRUE(creases.at(cx, cy)) << cx << "," << cy;
      } else if (y < 56 || y > 71) {
        off += creases.at(cx, cy);
      }
    }
  }
  EXPECT_GT(on, 0);
  EXPECT_EQ(off, 0);
  // Valleys run along the flow: plain ridges hold no crease.
  const BytePlane none = FindCreases(Ridges(10, 50), field, mask, p);
  for (std::uint8_t v : none.values)
    EXPECT_EQ(v, 0);
  p.crease_length = 0;
  EXPECT_EQ(FindCreases(Ridges(10, 50, 62, 65), field, mask, p).width, 0);
}

TEST(fpengine_crease, EndingsOnACreaseAreDropped) {
  // Ridges cut by a crease 4 px wide (rows 62-65), each ending short of it on both sides:
  // the two ends are too far apart for the facing-endings rule.
  BytePlane sk(kW, kH);
  for (int x = 22; x < kW - 22; x += 12) {
    for (int y = 10; y < kH - 10; ++y) {
      if (y < 58 || y > 69) sk.at(x, y) = 1;
    }
  }
  ExtractionParams p;
  p.crease_length = 25;
  p.crease_distance = 8;
  const FloatPlane strength(kW / kBlock, kH / kBlock, 1.0f);
  const OrientationField field = VerticalField();
  const SegmentationMask mask = FullMask();
  auto near_crease = [](const Minutiae& found) {
    int n = 0;
    for (const Minutia& m : found)
      n += std::fabs(m.y - 63.5f) < 12;
    return n;
  };
  EXPECT_EQ(near_crease(DetectMinutiae(sk, field, mask, strength, p)), 20);
  const BytePlane creases = FindCreases(Ridges(30, 30, 62, 65), field, mask, p);
  const Minutiae kept = DetectMinutiae(sk, field, mask, strength, p, &creases);
  EXPECT_EQ(near_crease(kept), 0);
  EXPECT_FALSE(kept.empty());  // the ridges' far ends are no crease's
}

}  // namespace
}  // namespace fpengine
