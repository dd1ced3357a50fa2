/*
 * Scales a sample into a width x height frame for people to look at. One uniform scale fits the
 * whole sample and centres it, each output pixel is the mean of the source pixels it covers, and
 * the mean is quantised to `levels` greys.
 */
#include "display_image.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace fpengine {

void RenderDisplayImage(const fpsample::SampleView& sample, int width, int height, int levels,
                        std::span<std::uint8_t> out) {
  assert(width >= 1 && height >= 1 && levels >= 2 && levels <= 256);
  assert(out.size() >= static_cast<std::size_t>(width) * height);
  const int sw = sample.header.width, sh = sample.header.height;
  // The smaller ratio makes the whole sample fit: a 200x400 sample in a 100x100 frame gets scale
  // 0.25, so it becomes 50x100 with 25 white columns on each side.
  const double scale = std::min(static_cast<double>(width) / sw, static_cast<double>(height) / sh);
  const double dw = sw * scale, dh = sh * scale;
  const double ox = (width - dw) / 2, oy = (height - dh) / 2;
  auto quantise = [&](double v) {
    // With levels 4, the value 200 gives level 3 (200 * 4 / 256 = 3.1), which maps back to grey
    // 255.
    const int level = std::clamp(static_cast<int>(v * levels / 256.0), 0, levels - 1);
    return static_cast<std::uint8_t>(std::lround(level * 255.0 / (levels - 1)));
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double sx0 = (x - ox) / scale, sx1 = (x + 1 - ox) / scale;
      const double sy0 = (y - oy) / scale, sy1 = (y + 1 - oy) / scale;
      if (sx1 <= 0 || sy1 <= 0 || sx0 >= sw || sy0 >= sh) {
        out[static_cast<std::size_t>(y) * width + x] = quantise(255);
        continue;
      }
      // Average of the source pixels the output pixel covers (at least the nearest one).
      int xa = std::clamp(static_cast<int>(std::floor(sx0)), 0, sw - 1);
      // Clamping the end to at least the start keeps one source pixel when scale is above 1.
      int xb = std::clamp(static_cast<int>(std::ceil(sx1)) - 1, xa, sw - 1);
      int ya = std::clamp(static_cast<int>(std::floor(sy0)), 0, sh - 1);
      int yb = std::clamp(static_cast<int>(std::ceil(sy1)) - 1, ya, sh - 1);
      double sum = 0;
      for (int yy = ya; yy <= yb; ++yy) {
        for (int xx = xa; xx <= xb; ++xx)
          sum += sample.pixels[static_cast<std::size_t>(yy) * sw + xx];
      }
      out[static_cast<std::size_t>(y) * width + x] =
          quantise(sum / ((xb - xa + 1) * (yb - ya + 1)));
    }
  }
}

}  // namespace fpengine
