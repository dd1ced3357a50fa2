#pragma once
// A float picture and the few operations the generator needs on it.

#include <cstddef>
#include <vector>

#include <imageio/grey_image.h>

namespace fpsynth {

class Rng;

struct FloatImage {
  int width = 0;
  int height = 0;
  std::vector<float> values;

  FloatImage() = default;
  FloatImage(int w, int h, float fill)
      : width(w),
        height(h),
        values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}

  float& at(int x, int y) { return values[Index(x, y)]; }
  float at(int x, int y) const { return values[Index(x, y)]; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

  // Bilinear value at (x, y); `outside` beyond the picture.
  float Sample(double x, double y, float outside) const;

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  }
};

// Separable Gaussian blur; edges repeat the border pixel. sigma <= 0 leaves the picture as it is.
void GaussianBlur(FloatImage& image, double sigma);

// Smooth random field in about -1 .. 1 whose features are about `scale` pixels across.
FloatImage SmoothNoise(int width, int height, double scale, Rng& rng);

// Grey values 0..255 to -1..1 and back (rounded, clamped).
FloatImage ToSigned(const imageio::GreyImage& image);
imageio::GreyImage ToGrey(const FloatImage& image, float lo, float hi);

double Smoothstep(double edge0, double edge1, double x);

}  // namespace fpsynth
