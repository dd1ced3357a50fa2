#include "orientation_field.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "contrast_normalisation.h"

namespace fpengine {

FloatPlane SmoothBlocks(const FloatPlane& in, float sigma) {
  const int r = std::max(1, static_cast<int>(std::ceil(2.5f * sigma)));
  std::vector<float> k(2 * r + 1);
  for (int i = -r; i <= r; ++i)
    k[i + r] = std::exp(-0.5f * i * i / (sigma * sigma));
  FloatPlane tmp(in.width, in.height), out(in.width, in.height);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      float s = 0, w = 0;
      for (int i = -r; i <= r; ++i) {
        if (x + i < 0 || x + i >= in.width) continue;
        s += k[i + r] * in.at(x + i, y);
        w += k[i + r];
      }
      tmp.at(x, y) = s / w;
    }
  }
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      float s = 0, w = 0;
      for (int i = -r; i <= r; ++i) {
        if (y + i < 0 || y + i >= in.height) continue;
        s += k[i + r] * tmp.at(x, y + i);
        w += k[i + r];
      }
      out.at(x, y) = s / w;
    }
  }
  return out;
}

float OrientationField::AngleAt(float x, float y) const {
  const float bx = x / block - 0.5f, by = y / block - 0.5f;
  const int x0 = static_cast<int>(std::floor(bx)), y0 = static_cast<int>(std::floor(by));
  const float fx = bx - x0, fy = by - y0;
  auto mix = [&](const FloatPlane& pl) {
    return (pl.clamped(x0, y0) * (1 - fx) + pl.clamped(x0 + 1, y0) * fx) * (1 - fy) +
           (pl.clamped(x0, y0 + 1) * (1 - fx) + pl.clamped(x0 + 1, y0 + 1) * fx) * fy;
  };
  float a = 0.5f * std::atan2(mix(sin2), mix(cos2));
  if (a < 0) a += kPi;
  return a;
}

OrientationField ComputeOrientationField(const FloatPlane& image, const ExtractionParams& p) {
  const int b = p.block;
  const int bw = (image.width + b - 1) / b, bh = (image.height + b - 1) / b;
  FloatPlane gxx(bw, bh), gxy(bw, bh), gsum(bw, bh);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Sobel gradient.
      const float a = image.clamped(x - 1, y - 1), c = image.clamped(x + 1, y - 1);
      const float g = image.clamped(x - 1, y + 1), i = image.clamped(x + 1, y + 1);
      const float gx =
          (c + 2 * image.clamped(x + 1, y) + i) - (a + 2 * image.clamped(x - 1, y) + g);
      const float gy =
          (g + 2 * image.clamped(x, y + 1) + i) - (a + 2 * image.clamped(x, y - 1) + c);
      const int bx = x / b, by = y / b;
      gxx.at(bx, by) += gx * gx - gy * gy;
      gxy.at(bx, by) += 2 * gx * gy;
      gsum.at(bx, by) += gx * gx + gy * gy;
    }
  }
  gxx = SmoothBlocks(gxx, p.orient_sigma_blocks);
  gxy = SmoothBlocks(gxy, p.orient_sigma_blocks);
  gsum = SmoothBlocks(gsum, p.orient_sigma_blocks);
  OrientationField f;
  f.block = b;
  f.cos2 = FloatPlane(bw, bh);
  f.sin2 = FloatPlane(bw, bh);
  f.coherence = FloatPlane(bw, bh);
  for (std::size_t i = 0; i < gxx.values.size(); ++i) {
    const float m = std::hypot(gxx.values[i], gxy.values[i]);
    // The ridge runs perpendicular to the gradient: its doubled angle is the opposite vector.
    f.cos2.values[i] = m > 0 ? -gxx.values[i] / m : 1.0f;
    f.sin2.values[i] = m > 0 ? -gxy.values[i] / m : 0.0f;
    f.coherence.values[i] = gsum.values[i] > 0 ? m / gsum.values[i] : 0.0f;
  }
  return f;
}

OrientationField ComputePrintOrientation(const FloatPlane& image, const ExtractionParams& p) {
  if (p.orient_normalise_radius <= 0) return ComputeOrientationField(image, p);
  OrientationField norm =
      ComputeOrientationField(NormaliseContrast(image, p.orient_normalise_radius,
                                                p.crease_min_deviation, p.orient_normalise_passes),
                              p);
  if (p.orient_blend == 0) return norm;
  OrientationField plain = ComputeOrientationField(image, p);
  if (p.orient_blend == 2) {
    norm.coherence = std::move(plain.coherence);
    return norm;
  }
  if (p.orient_blend == 3) {
    plain.coherence = std::move(norm.coherence);
    return plain;
  }
  for (std::size_t i = 0; i < plain.cos2.values.size(); ++i) {
    const float cp = plain.coherence.values[i], cn = norm.coherence.values[i];
    const float c = cp * plain.cos2.values[i] + cn * norm.cos2.values[i];
    const float s = cp * plain.sin2.values[i] + cn * norm.sin2.values[i];
    const float m = std::hypot(c, s);
    if (m > 0) {
      plain.cos2.values[i] = c / m;
      plain.sin2.values[i] = s / m;
    }
    plain.coherence.values[i] = std::max(cp, cn);
  }
  return plain;
}

}  // namespace fpengine
