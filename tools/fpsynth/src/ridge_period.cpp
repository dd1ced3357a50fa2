// Ridge period by oriented grey profiles ("x-signatures") in blocks with a clear direction.

#include <fpsynth/ridge_period.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "float_image.h"

namespace fpsynth {

namespace {
// Blocks of 32 stepped by 16 overlap by half. A block is used only if it fits wholly inside the
// image, so an image narrower or shorter than 32 yields no blocks.
constexpr int kBlock = 32;
constexpr int kStep = 16;
constexpr int kProfileLength = 48;      // samples across the ridges
constexpr int kProfileHalfWidth = 8;    // samples along the ridges, each side
constexpr double kMinCoherence = 0.55;  // parallel ridges only
constexpr double kMinEnergy = 40.0;     // mean squared gradient: a block with ridges at all
constexpr double kMinPeriod = 3.0, kMaxPeriod = 30.0;
}  // namespace

RidgePeriod MeasureRidgePeriod(const imageio::GreyImage& image) {
  RidgePeriod result;
  // Empty images, or a pixel buffer whose size disagrees with width * height, return the
  // default-constructed result.
  if (image.empty() ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
    return result;
  }
  FloatImage grey(image.width, image.height, 0.0f);
  for (std::size_t i = 0; i < grey.values.size(); ++i)
    grey.values[i] = image.pixels[i];
  FloatImage smooth = grey;
  // Gradients come from a blurred copy so that pixel noise does not dominate the tensor. The
  // profiles later sample the unblurred grey.
  GaussianBlur(smooth, 1.0);
  double total = 0.0;
  for (int by = 0; by + kBlock <= image.height; by += kStep) {
    for (int bx = 0; bx + kBlock <= image.width; bx += kStep) {
      // Structure tensor of the block.
      double gxx = 0.0, gyy = 0.0, gxy = 0.0;
      // The loops start at 1 and stop one short of the edge so that the central differences stay
      // inside the image.
      for (int y = std::max(by, 1); y < std::min(by + kBlock, image.height - 1); ++y) {
        for (int x = std::max(bx, 1); x < std::min(bx + kBlock, image.width - 1); ++x) {
          const double gx = (smooth.at(x + 1, y) - smooth.at(x - 1, y)) / 2;
          const double gy = (smooth.at(x, y + 1) - smooth.at(x, y - 1)) / 2;
          gxx += gx * gx;
          gyy += gy * gy;
          gxy += gx * gy;
        }
      }
      const double energy = (gxx + gyy) / (kBlock * kBlock);
      if (energy < kMinEnergy) continue;
      // Coherence is 1 for a single direction and 0 for none. The sum gxx + gyy is positive here
      // because the energy test has passed.
      const double coherence = std::sqrt((gxx - gyy) * (gxx - gyy) + 4 * gxy * gxy) / (gxx + gyy);
      if (coherence < kMinCoherence) continue;
      // Half the angle of the doubled-angle tensor gives the dominant gradient direction, which
      // runs across the ridges.
      const double normal = 0.5 * std::atan2(2 * gxy, gxx - gyy);  // across the ridges
      const double nx = std::cos(normal), ny = std::sin(normal);
      const double cx = bx + kBlock / 2.0, cy = by + kBlock / 2.0;
      std::vector<double> profile(kProfileLength, 0.0);
      double mean = 0.0;
      bool inside = true;
      for (int k = 0; k < kProfileLength && inside; ++k) {
        const double t = k - kProfileLength / 2.0;
        double sum = 0.0;
        for (int j = -kProfileHalfWidth; j <= kProfileHalfWidth; ++j) {
          // Samples cover a 48 x 17 grid centred on the block, with t across the ridges and j
          // along them. A value below 0 is taken as off the image and drops the whole block.
          const float v = grey.Sample(cx + t * nx - j * ny, cy + t * ny + j * nx, -1.0f);
          if (v < 0.0f) {
            inside = false;
            break;
          }
          sum += v;
        }
        profile[static_cast<std::size_t>(k)] = sum;
        mean += sum;
      }
      if (!inside) continue;
      mean /= kProfileLength;
      // Zero crossings of the profile about its mean, placed by linear interpolation.
      std::vector<double> crossings;
      for (int k = 1; k < kProfileLength; ++k) {
        const double a = profile[static_cast<std::size_t>(k - 1)] - mean;
        const double b = profile[static_cast<std::size_t>(k)] - mean;
        // The crossing is placed where the line between samples k-1 and k meets zero: a = -2 and b
        // = 6 give k - 1 + 0.25.
        if ((a < 0) != (b < 0)) crossings.push_back(k - 1 + a / (a - b));
      }
      // At least three crossings, one full period, are needed.
      if (crossings.size() < 3) continue;
      // Consecutive crossings are half a period apart: crossings at 2, 7, 12 and 17 give 2 * 15 /
      // 3 = 10 pixels.
      const double period =
          2.0 * (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
      if (period < kMinPeriod || period > kMaxPeriod) continue;
      total += period;
      ++result.blocks;
    }
  }
  // mean_pixels is set only when some block passed every test.
  if (result.blocks > 0) result.mean_pixels = total / result.blocks;
  return result;
}

}  // namespace fpsynth
