#pragma once
// Pictures made in the test itself: a ridge pattern like a fingerprint's, and WSQ files of it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "wsq/codec.h"

namespace wsq::testing {

// Curved ridges of period about 9 pixels on a light background, with a little noise from a
// fixed generator, so the picture is the same on every run.
inline std::vector<std::uint8_t> RidgePicture(int width, int height, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  std::uint32_t state = seed;
  const double cx = width * 0.5;
  const double cy = height * 0.6;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x - cx;
      const double dy = y - cy;
      const double r = std::sqrt(dx * dx + dy * dy * 1.4);
      const double ridge = std::sin(r * 0.7 + 0.002 * dx * dy);
      const double inside = std::exp(-(dx * dx + dy * dy) / (0.12 * width * height));
      state = state * 1664525u + 1013904223u;
      const double noise = static_cast<double>(state >> 24) / 32.0 - 4.0;
      const double v = 200.0 - 90.0 * inside * (1.0 + ridge) + noise;
      pixels[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  return pixels;
}

inline std::vector<std::uint8_t> RidgeWsq(int width, int height, float bitRate = 0.75f) {
  EncodeSettings settings;
  settings.bitRate = bitRate;
  settings.ppi = 500;
  return Encode(RidgePicture(width, height), width, height, settings).bytes;
}

inline double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

}  // namespace wsq::testing
