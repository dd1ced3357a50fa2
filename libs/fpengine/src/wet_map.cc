/*
 * Marks the foreground blocks that are dark for this print. A first pass sums grey and pixel
 * counts per block and builds a histogram of the foreground pixels' grey. Its 10th and 90th
 * percentiles set a darkness level, and a second pass compares each foreground block's 3x3
 * neighbourhood mean with that level.
 */
#include "wet_map.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "image_quality.h"

namespace fpengine {

BytePlane FindWetBlocks(const FloatPlane& image, const SegmentationMask& mask,
                        const ExtractionParams& p) {
  if (p.wet_level <= 0) return BytePlane();
  const int b = mask.block;
  const int bw = mask.blocks.width, bh = mask.blocks.height;
  FloatPlane sum(bw, bh, 0.0f);
  Plane<int> count(bw, bh, 0);
  std::array<long, 256> histogram{};
  long inside = 0;
  const int w = std::min(image.width, bw * b);
  for (int y = 0; y < std::min(image.height, bh * b); ++y) {
    const float* row = &image.values[static_cast<std::size_t>(y) * image.width];
    for (int bx = 0; bx * b < w; ++bx) {
      const int x1 = std::min(w, bx * b + b);
      const bool print = mask.blocks.at(bx, y / b) != 0;
      float s = 0;
      for (int x = bx * b; x < x1; ++x) {
        s += row[x];
        // Clamping keeps grey values outside 0..255 within the 256 histogram bins.
        if (print) ++histogram[std::clamp(static_cast<int>(row[x]), 0, 255)];
      }
      sum.at(bx, y / b) += s;
      count.at(bx, y / b) += x1 - bx * b;
      if (print) inside += x1 - bx * b;
    }
  }
  if (inside == 0) return BytePlane(bw, bh);
  const float ridges = GreyQuantile(histogram, inside, 0.10);
  const float valleys = GreyQuantile(histogram, inside, 0.90);
  // For example, ridges at 40, valleys at 200 and wet_level 0.3 give 40 + 0.3 * 160 = 88; the max
  // keeps the span at least 1 on a flat print.
  const float level = ridges + p.wet_level * std::max(1.0f, valleys - ridges);
  BytePlane wet(bw, bh);
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      if (!mask.blocks.at(bx, by)) continue;
      float s = 0;
      int n = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (!sum.contains(bx + dx, by + dy)) continue;
          s += sum.at(bx + dx, by + dy);
          // Background neighbours count too, and summing pixel counts rather than blocks keeps the
          // mean per pixel where edge blocks are partial.
          n += count.at(bx + dx, by + dy);
        }
      }
      wet.at(bx, by) = n > 0 && s / n < level;
    }
  }
  return wet;
}

}  // namespace fpengine
