#pragma once
// A two-dimensional array of pixels or blocks, rows top first.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plane_memory.h"

namespace fpengine {

template <class T>
struct Plane {
  int width = 0;
  int height = 0;
  std::vector<T, PlaneAllocator<T>> values;

  Plane() = default;
  Plane(int w, int h, T fill = T{})
      : width(w), height(h), values(static_cast<std::size_t>(w) * h, fill) {}

  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  T& at(int x, int y) { return values[static_cast<std::size_t>(y) * width + x]; }
  const T& at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
  // Value at the nearest position inside the plane.
  const T& clamped(int x, int y) const {
    x = x < 0 ? 0 : (x >= width ? width - 1 : x);
    y = y < 0 ? 0 : (y >= height ? height - 1 : y);
    return at(x, y);
  }
};

using FloatPlane = Plane<float>;
using BytePlane = Plane<std::uint8_t>;

inline constexpr float kPi = 3.14159265358979f;

}  // namespace fpengine
