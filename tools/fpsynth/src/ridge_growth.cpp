#include "ridge_growth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "parameters.h"
#include "rng.h"

namespace fpsynth {

using namespace params;

FloatImage DrawPeriodMap(const FingerLayout& layout, Rng& rng) {
  const double base = rng.Uniform(kPeriodMin, kPeriodMax);
  const FloatImage variation = SmoothNoise(kMasterWidth, kMasterHeight, kPeriodVariationScale, rng);
  // Ridges are wider apart towards the fingertip, above the highest core.
  double upper = layout.shape.Top() + 0.35 * (layout.shape.Bottom() - layout.shape.Top());
  for (const Point& c : layout.cores)
    upper = std::min(upper, c.y);
  FloatImage period(kMasterWidth, kMasterHeight, 0.0f);
  for (int y = 0; y < kMasterHeight; ++y) {
    const double tip = Smoothstep(upper - 20.0, upper - 140.0, y);
    for (int x = 0; x < kMasterWidth; ++x) {
      const double p = base * (1.0 + kPeriodTipGain * tip + kPeriodVariation * variation.at(x, y));
      period.at(x, y) = static_cast<float>(std::clamp(p, kPeriodLimitLo, kPeriodLimitHi));
    }
  }
  return period;
}

namespace {

// Largest Gabor radius, and the zero border around the working field: wide enough on the right
// for a block computed kGrowthBlock columns wide at the box's last column.
constexpr int kMaxRadius = 16;
constexpr int kPad = kMaxRadius + kGrowthBlock;
static_assert(kMaxRadius >=
              static_cast<int>(kGaborRadiusSigmas * kGaborSigmaPerPeriod * kPeriodLimitHi) + 1);

// A padded working field: values outside the active box stay 0.
struct Field {
  int x0 = 0, y0 = 0, width = 0, height = 0, stride = 0;
  std::vector<float> values;
  // Column x0 of row y; rows and columns up to kPad beyond the box are valid (and 0).
  float* Row(int y) {
    return values.data() + static_cast<std::size_t>(y - y0 + kPad) * stride + kPad;
  }
};

// One complex 1-D Gabor factor G(k) e^{i w k}; the 2-D filter is their product, whose real part
// is the even Gabor filter at the block's direction and period.
struct Factor {
  std::vector<float> re, im;
};

Factor MakeFactor(double sigma, int radius, double frequency) {
  Factor f;
  f.re.resize(static_cast<std::size_t>(2 * radius + 1));
  f.im.resize(f.re.size());
  double sum = 0.0;
  for (int k = -radius; k <= radius; ++k)
    sum += std::exp(-0.5 * k * k / (sigma * sigma));
  for (int k = -radius; k <= radius; ++k) {
    const double g = std::exp(-0.5 * k * k / (sigma * sigma)) / sum;
    f.re[static_cast<std::size_t>(k + radius)] = static_cast<float>(g * std::cos(frequency * k));
    f.im[static_cast<std::size_t>(k + radius)] = static_cast<float>(g * std::sin(frequency * k));
  }
  return f;
}

// Filters one block [bx, bx+bw) x [by, by+bh) of `src` into `dst`. The block is always
// computed kGrowthBlock columns wide, so that the loops have a fixed length the compiler can
// vectorise; only its bw columns are stored.
void FilterBlock(Field& src, Field& dst, int bx, int by, int bw, int bh, double angle,
                 double period) {
  constexpr int kB = kGrowthBlock;
  const double sigma = kGaborSigmaPerPeriod * period;
  const int radius = std::min(kMaxRadius, static_cast<int>(std::ceil(kGaborRadiusSigmas * sigma)));
  const double w = 2.0 * std::numbers::pi / period;
  const double normal = angle + std::numbers::pi / 2;  // across the ridges
  const Factor fx = MakeFactor(sigma, radius, w * std::cos(normal));
  const Factor fy = MakeFactor(sigma, radius, w * std::sin(normal));
  const int rows = bh + 2 * radius;
  std::array<std::array<float, kB>, kB + 2 * kMaxRadius> hre, him;
  // Horizontal pass over the block's columns and the rows the vertical pass needs.
  for (int r = 0; r < rows; ++r) {
    const float* in = src.Row(by - radius + r) + (bx - src.x0) - radius;
    std::array<float, kB> ore{}, oim{};
    for (int k = 0; k <= 2 * radius; ++k) {
      const float wr = fx.re[static_cast<std::size_t>(k)];
      const float wi = fx.im[static_cast<std::size_t>(k)];
      const float* s = in + k;
      for (int x = 0; x < kB; ++x) {
        ore[static_cast<std::size_t>(x)] += wr * s[x];
        oim[static_cast<std::size_t>(x)] += wi * s[x];
      }
    }
    hre[static_cast<std::size_t>(r)] = ore;
    him[static_cast<std::size_t>(r)] = oim;
  }
  // Vertical pass, keeping the real part of the product.
  for (int y = 0; y < bh; ++y) {
    std::array<float, kB> acc{};
    for (int k = 0; k <= 2 * radius; ++k) {
      const float wr = fy.re[static_cast<std::size_t>(k)];
      const float wi = fy.im[static_cast<std::size_t>(k)];
      const std::array<float, kB>& ire = hre[static_cast<std::size_t>(y + k)];
      const std::array<float, kB>& iim = him[static_cast<std::size_t>(y + k)];
      for (std::size_t x = 0; x < kB; ++x)
        acc[x] += wr * ire[x] - wi * iim[x];
    }
    float* out = dst.Row(by + y) + (bx - dst.x0);
    for (int x = 0; x < bw; ++x) {
      const float v = static_cast<float>(kGrowthGain) * acc[static_cast<std::size_t>(x)];
      out[x] = std::clamp(v, -1.0f, 1.0f);
    }
  }
}

}  // namespace

FloatImage GrowRidges(const FingerLayout& layout, const FloatImage& period, Rng& rng) {
  const FingerShape& s = layout.shape;
  Field a;
  a.x0 = std::max(0, static_cast<int>(s.centre.x - s.half_width_left - kGrowthMargin));
  a.y0 = std::max(0, static_cast<int>(s.Top() - kGrowthMargin));
  const int x1 =
      std::min(kMasterWidth, static_cast<int>(s.centre.x + s.half_width_right + kGrowthMargin));
  const int y1 = std::min(kMasterHeight, static_cast<int>(s.Bottom() + kGrowthMargin));
  a.width = x1 - a.x0;
  a.height = y1 - a.y0;
  a.stride = a.width + 2 * kPad;
  a.values.assign(static_cast<std::size_t>(a.stride) * (a.height + 2 * kPad), 0.0f);

  // Scattered noise spots inside the finger.
  for (int y = a.y0; y < y1; ++y) {
    float* row = a.Row(y);
    for (int x = a.x0; x < x1; ++x) {
      if (s.Radius(x, y) <= 1.0 && rng.Chance(kSeedDensity)) {
        row[x - a.x0] = rng.Chance(0.5) ? 1.0f : -1.0f;
      }
    }
  }
  Field b = a;
  for (int iteration = 0; iteration < kGrowthIterations; ++iteration) {
    // The block grid moves each pass so that block edges do not leave seams.
    const int ox = rng.UniformInt(0, kGrowthBlock - 1);
    const int oy = rng.UniformInt(0, kGrowthBlock - 1);
    for (int by = a.y0 - oy; by < y1; by += kGrowthBlock) {
      const int top = std::max(by, a.y0);
      const int bh = std::min(by + kGrowthBlock, y1) - top;
      if (bh <= 0) continue;
      for (int bx = a.x0 - ox; bx < x1; bx += kGrowthBlock) {
        const int left = std::max(bx, a.x0);
        const int bw = std::min(bx + kGrowthBlock, x1) - left;
        if (bw <= 0) continue;
        const double cx = left + bw / 2.0;
        const double cy = top + bh / 2.0;
        if (s.Radius(cx, cy) > kGrowthReach) continue;  // corners of the box: never shown
        const double p = period.at(static_cast<int>(cx), static_cast<int>(cy));
        FilterBlock(a, b, left, top, bw, bh, layout.Orientation(cx, cy), p);
      }
    }
    std::swap(a, b);
  }
  FloatImage out(kMasterWidth, kMasterHeight, 0.0f);
  for (int y = a.y0; y < y1; ++y) {
    const float* row = a.Row(y);
    for (int x = a.x0; x < x1; ++x)
      out.at(x, y) = row[x - a.x0];
  }
  return out;
}

}  // namespace fpsynth
