/*
 * Standardises grey levels against a local window. Summed-area tables give each pixel's windowed
 * mean and mean square in constant time, and both outputs are built from them pixel by pixel
 * through ForEachWindow. With several passes, repeated separable box means take the tables' place,
 * smoothing the value and its square by the same passes so that their difference is still a
 * variance. Windows are cut at the edges, and every mean divides by the pixels the window actually
 * covers.
 */
#include "contrast_normalisation.h"

#include <algorithm>
#include <cmath>

namespace fpengine {
namespace {

// Summed-area tables of v and v^2, one row and column of zeros in front.
struct AreaSums {
  std::size_t stride;
  std::vector<double> s1, s2;

  explicit AreaSums(const FloatPlane& image)
      : stride(static_cast<std::size_t>(image.width) + 1),
        s1(stride * (image.height + 1), 0.0),
        s2(s1.size(), 0.0) {
    // Entry (x + 1, y + 1) is the sum over columns 0..x of rows 0..y: the running row sum plus the
    // entry above it. Doubles keep mean square minus squared mean from losing the variance to
    // rounding on bright, flat areas.
    for (int y = 0; y < image.height; ++y) {
      double r1 = 0, r2 = 0;
      const float* row = &image.values[static_cast<std::size_t>(y) * image.width];
      for (int x = 0; x < image.width; ++x) {
        r1 += row[x];
        r2 += static_cast<double>(row[x]) * row[x];
        s1[(y + 1) * stride + x + 1] = s1[y * stride + x + 1] + r1;
        s2[(y + 1) * stride + x + 1] = s2[y * stride + x + 1] + r2;
      }
    }
  }
  // Sum over the half-open box [x0, x1) x [y0, y1) by inclusion-exclusion of four corners.
  double Sum(const std::vector<double>& s, int x0, int y0, int x1, int y1) const {
    return s[y1 * stride + x1] - s[y0 * stride + x1] - s[y1 * stride + x0] + s[y0 * stride + x0];
  }
};

// The square window of half-width `radius` around a pixel, cut at the picture's edges.
struct Window {
  int x0, y0, x1, y1;
  double Mean(const AreaSums& sums, const std::vector<double>& s) const {
    // Divides by the cut area: with radius 2 at pixel (0, 0) the window is [0, 3) x [0, 3), 9 px
    // rather than 25.
    return sums.Sum(s, x0, y0, x1, y1) / (static_cast<double>(y1 - y0) * (x1 - x0));
  }
};

template <typename PerPixel>
void ForEachWindow(int w, int h, int radius, PerPixel&& per_pixel) {
  for (int y = 0; y < h; ++y) {
    const int y0 = std::max(0, y - radius), y1 = std::min(h, y + radius + 1);
    for (int x = 0; x < w; ++x)
      per_pixel(x, y, Window{std::max(0, x - radius), y0, std::min(w, x + radius + 1), y1});
  }
}

// Mean over a box of 2 x radius + 1 px along x (step 1) or y (step width), cut at the edges.
void BoxMeanLine(const float* in, float* out, int n, int step, int radius) {
  // Each sample enters and leaves the running sum once, so the cost does not grow with the radius.
  // `in` and `out` must not overlap, since samples behind i are still subtracted after out[i] is
  // written. With n 5 and radius 1, i 0 averages [0, 2) over 2 and i 2 averages [1, 4) over 3.
  double sum = 0;
  int lo = 0, hi = 0;  // the window is [lo, hi)
  for (int i = 0; i < n; ++i) {
    const int want_lo = std::max(0, i - radius), want_hi = std::min(n, i + radius + 1);
    while (hi < want_hi)
      sum += in[static_cast<std::ptrdiff_t>(hi++) * step];
    while (lo < want_lo)
      sum -= in[static_cast<std::ptrdiff_t>(lo++) * step];
    out[static_cast<std::ptrdiff_t>(i) * step] = static_cast<float>(sum / (hi - lo));
  }
}

void BoxMean(FloatPlane& plane, FloatPlane& scratch, int radius) {
  const int w = plane.width, h = plane.height;
  for (int y = 0; y < h; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * w;
    BoxMeanLine(&plane.values[row], &scratch.values[row], w, 1, radius);
  }
  for (int x = 0; x < w; ++x)
    BoxMeanLine(&scratch.values[x], &plane.values[x], h, w, radius);
}

// Repeated boxes: the window's weight falls off from its centre (three passes are close to a
// Gaussian of sigma ~ radius / 1.4 for a total reach of radius px each side).
FloatPlane NormaliseContrastSmooth(const FloatPlane& image, int radius, int passes,
                                   float min_deviation) {
  const int w = image.width, h = image.height;
  // Radius 12 with 3 passes gives three boxes of radius 4, whose reaches add up to 12 px each
  // side; the box radius is kept at 1 or more.
  const int r = std::max(1, radius / passes);
  FloatPlane mean = image, square(w, h), scratch(w, h);
  for (std::size_t i = 0; i < image.values.size(); ++i)
    square.values[i] = image.values[i] * image.values[i];
  for (int k = 0; k < passes; ++k) {
    BoxMean(mean, scratch, r);
    BoxMean(square, scratch, r);
  }
  const float floor2 = min_deviation * min_deviation;
  FloatPlane out(w, h);
  for (std::size_t i = 0; i < image.values.size(); ++i) {
    const float m = mean.values[i];
    // The floor keeps flat areas, where the variance is near zero or below it from rounding, from
    // being stretched into noise.
    const float var = std::max(floor2, square.values[i] - m * m);
    out.values[i] = (image.values[i] - m) / std::sqrt(var) * 32.0f + 128.0f;
  }
  return out;
}

}  // namespace

FloatPlane NormaliseContrast(const FloatPlane& image, int radius, float min_deviation, int passes) {
  if (radius <= 0 || image.width == 0 || image.height == 0) return image;
  if (passes > 1) return NormaliseContrastSmooth(image, radius, passes, min_deviation);
  const AreaSums sums(image);
  const double floor2 = static_cast<double>(min_deviation) * min_deviation;
  FloatPlane out(image.width, image.height);
  ForEachWindow(image.width, image.height, radius, [&](int x, int y, const Window& win) {
    const double mean = win.Mean(sums, sums.s1);
    const double var = std::max(floor2, win.Mean(sums, sums.s2) - mean * mean);
    // A pixel one local deviation above its mean maps to 160 and one below maps to 96; nothing is
    // clamped to a byte range.
    out.at(x, y) = static_cast<float>((image.at(x, y) - mean) / std::sqrt(var) * 32.0 + 128.0);
  });
  return out;
}

FloatPlane RemoveShading(const FloatPlane& image, int radius) {
  if (radius <= 0 || image.width == 0 || image.height == 0) return image;
  const AreaSums sums(image);
  FloatPlane out(image.width, image.height);
  ForEachWindow(image.width, image.height, radius, [&](int x, int y, const Window& win) {
    // Centred on 0, not 128: only the mean is taken out.
    out.at(x, y) = static_cast<float>(image.at(x, y) - win.Mean(sums, sums.s1));
  });
  return out;
}

}  // namespace fpengine
