/*
 * Float pictures stored row by row, with the operations the generator applies to them. Sample
 * reads a bilinear value, GaussianBlur filters a picture in place in two one-dimensional passes,
 * SmoothNoise builds a random field by interpolating a coarse grid, and ToSigned and ToGrey
 * convert between 0..255 grey pixels and float ranges. Smoothstep is the shared easing curve used
 * by the noise interpolation.
 */
#include "float_image.h"

#include <algorithm>
#include <cmath>

#include "rng.h"

namespace fpsynth {

float FloatImage::Sample(double x, double y, float outside) const {
  // Written as a negated test, so NaN coordinates also return `outside`.
  if (!(x >= 0.0 && y >= 0.0 && x <= width - 1.0 && y <= height - 1.0)) return outside;
  // Capping x0 at width - 2 keeps x1 inside the picture when x is exactly width - 1: for width 5
  // and x 4.0, x0 is 3, x1 is 4 and fx is 1, giving the last column's value.
  const int x0 = std::min(static_cast<int>(x), width - 2 < 0 ? 0 : width - 2);
  const int y0 = std::min(static_cast<int>(y), height - 2 < 0 ? 0 : height - 2);
  const int x1 = std::min(x0 + 1, width - 1);
  const int y1 = std::min(y0 + 1, height - 1);
  const auto fx = static_cast<float>(x - x0);
  const auto fy = static_cast<float>(y - y0);
  const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
  const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
  return top + (bottom - top) * fy;
}

namespace {

std::vector<float> GaussianKernel(double sigma) {
  // The kernel reaches three sigmas and has at least one tap each side; sigma 0.9 gives radius 3
  // and seven taps.
  const int radius = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
  std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
  double sum = 0.0;
  for (int k = -radius; k <= radius; ++k) {
    const double w = std::exp(-0.5 * k * k / (sigma * sigma));
    kernel[static_cast<std::size_t>(k + radius)] = static_cast<float>(w);
    sum += w;
  }
  // Normalising to a sum of 1 keeps flat areas at their level.
  for (float& w : kernel)
    w = static_cast<float>(w / sum);
  return kernel;
}

}  // namespace

void GaussianBlur(FloatImage& image, double sigma) {
  if (sigma <= 0.0 || image.width <= 0 || image.height <= 0) return;
  const std::vector<float> kernel = GaussianKernel(sigma);
  const int radius = static_cast<int>(kernel.size() / 2);
  const int w = image.width;
  const int h = image.height;
  std::vector<float> line(static_cast<std::size_t>(std::max(w, h) + 2 * radius));
  for (int y = 0; y < h; ++y) {
    // Each row is copied first, padded by the border pixel radius times at both ends, because
    // results are written back into the same row; line index x + k stands for pixel x + k -
    // radius.
    for (int i = 0; i < w + 2 * radius; ++i) {
      line[static_cast<std::size_t>(i)] = image.at(std::clamp(i - radius, 0, w - 1), y);
    }
    for (int x = 0; x < w; ++x) {
      float acc = 0.0f;
      for (std::size_t k = 0; k < kernel.size(); ++k) {
        acc += kernel[k] * line[static_cast<std::size_t>(x) + k];
      }
      image.at(x, y) = acc;
    }
  }
  // The vertical pass works on the horizontally blurred result, completing the separable filter;
  // line is sized for the longer side so one buffer serves both passes.
  for (int x = 0; x < w; ++x) {
    for (int i = 0; i < h + 2 * radius; ++i) {
      line[static_cast<std::size_t>(i)] = image.at(x, std::clamp(i - radius, 0, h - 1));
    }
    for (int y = 0; y < h; ++y) {
      float acc = 0.0f;
      for (std::size_t k = 0; k < kernel.size(); ++k) {
        acc += kernel[k] * line[static_cast<std::size_t>(y) + k];
      }
      image.at(x, y) = acc;
    }
  }
}

FloatImage SmoothNoise(int width, int height, double scale, Rng& rng) {
  // Random values on a coarse grid, joined by smooth (cubic Hermite) interpolation.
  const int gw = static_cast<int>(std::ceil(width / scale)) + 2;
  const int gh = static_cast<int>(std::ceil(height / scale)) + 2;
  FloatImage grid(gw, gh, 0.0f);
  for (float& v : grid.values)
    v = static_cast<float>(rng.Uniform(-1.0, 1.0));
  FloatImage field(width, height, 0.0f);
  for (int y = 0; y < height; ++y) {
    const double gy = y / scale;
    const int iy = static_cast<int>(gy);
    const double ty = Smoothstep(0.0, 1.0, gy - iy);
    for (int x = 0; x < width; ++x) {
      const double gx = x / scale;
      const int ix = static_cast<int>(gx);
      const double tx = Smoothstep(0.0, 1.0, gx - ix);
      const double top = grid.at(ix, iy) + (grid.at(ix + 1, iy) - grid.at(ix, iy)) * tx;
      const double bottom =
          grid.at(ix, iy + 1) + (grid.at(ix + 1, iy + 1) - grid.at(ix, iy + 1)) * tx;
      // A blend of grid values in -1..1 with weights in 0..1 never leaves -1..1.
      field.at(x, y) = static_cast<float>(top + (bottom - top) * ty);
    }
  }
  return field;
}

FloatImage ToSigned(const imageio::GreyImage& image) {
  FloatImage out(image.width, image.height, 0.0f);
  for (std::size_t i = 0; i < out.values.size() && i < image.pixels.size(); ++i) {
    // 0 maps to -1 and 255 to +1; only as many values are copied as both buffers hold.
    out.values[i] = static_cast<float>(image.pixels[i]) / 127.5f - 1.0f;
  }
  return out;
}

imageio::GreyImage ToGrey(const FloatImage& image, float lo, float hi) {
  imageio::GreyImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(image.values.size());
  // lo maps to 0 and hi to 255; values beyond are clamped before rounding.
  const float scale = 255.0f / (hi - lo);
  for (std::size_t i = 0; i < image.values.size(); ++i) {
    const float v = std::clamp((image.values[i] - lo) * scale, 0.0f, 255.0f);
    out.pixels[i] = static_cast<std::uint8_t>(std::lround(v));
  }
  return out;
}

// 0 at or below edge0, 1 at or above edge1, and a cubic between with zero slope at both ends; the
// midpoint gives 0.5.
double Smoothstep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

}  // namespace fpsynth
