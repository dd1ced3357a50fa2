#include "working_image.h"

#include <cmath>

namespace fpengine {

std::optional<FloatPlane> MakeWorkingImage(const fpsample::SampleView& sample,
                                           const ExtractionParams& p) {
  const auto& h = sample.header;
  if (h.ppi < p.min_input_ppi || h.ppi > p.max_input_ppi) return std::nullopt;
  const double scale = static_cast<double>(p.working_ppi) / h.ppi;
  // Within 2 % of the working resolution the copy is exact; the matcher tolerates that much.
  const long long out_w = std::llround(h.width * scale), out_h = std::llround(h.height * scale);
  if (out_w > p.max_working_side || out_h > p.max_working_side) return std::nullopt;
  if (std::abs(scale - 1.0) < 0.02) {
    FloatPlane out(h.width, h.height);
    for (std::size_t i = 0; i < out.values.size(); ++i)
      out.values[i] = sample.pixels[i];
    return out;
  }
  const int w = std::max(1, static_cast<int>(std::lround(h.width * scale)));
  const int ht = std::max(1, static_cast<int>(std::lround(h.height * scale)));
  FloatPlane out(w, ht);
  const double inv = 1.0 / scale;
  // Bilinear sampling at pixel centres; on a strong reduction the source is averaged over 2x2
  // first so that thin dark ridges do not alias away (a mild one keeps them: the average would
  // only blur them, and it shifts the picture by half a source pixel).
  FloatPlane src(h.width, h.height);
  for (std::size_t i = 0; i < src.values.size(); ++i)
    src.values[i] = sample.pixels[i];
  if (scale < p.reduce_average_scale) {
    FloatPlane blurred(h.width, h.height);
    for (int y = 0; y < h.height; ++y) {
      for (int x = 0; x < h.width; ++x) {
        blurred.at(x, y) = 0.25f * (src.clamped(x, y) + src.clamped(x + 1, y) +
                                    src.clamped(x, y + 1) + src.clamped(x + 1, y + 1));
      }
    }
    src = std::move(blurred);
  }
  for (int y = 0; y < ht; ++y) {
    const double sy = (y + 0.5) * inv - 0.5;
    const int y0 = static_cast<int>(std::floor(sy));
    const float fy = static_cast<float>(sy - y0);
    for (int x = 0; x < w; ++x) {
      const double sx = (x + 0.5) * inv - 0.5;
      const int x0 = static_cast<int>(std::floor(sx));
      const float fx = static_cast<float>(sx - x0);
      const float a = src.clamped(x0, y0), b = src.clamped(x0 + 1, y0);
      const float c = src.clamped(x0, y0 + 1), d = src.clamped(x0 + 1, y0 + 1);
      out.at(x, y) = (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
    }
  }
  return out;
}

}  // namespace fpengine
