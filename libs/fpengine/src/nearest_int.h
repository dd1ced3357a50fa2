#pragma once
// Rounding to the nearest integer, halves away from zero: std::lround's result for floats of
// pixel-coordinate size, without the library call (a third of the ridge period's time).

namespace fpengine {

// Equals static_cast<int>(std::lround(v)) for |v| < 2^31 - 1.
inline int NearestInt(float v) {
  int i = static_cast<int>(v);                   // towards zero
  const float rest = v - static_cast<float>(i);  // exact: v and i share their leading bits
  if (rest >= 0.5f) ++i;
  if (rest <= -0.5f) --i;
  return i;
}

}  // namespace fpengine
