#pragma once
// Scalar quantisation of the subbands: bin widths chosen from subband variances for a target
// bit rate, a wider zero bin, and reconstruction inside the bin at the bin centre C.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "subbands.h"

namespace wsq::detail {

struct QuantTable {
  float binCentre = 0.44f;                  // C
  std::array<float, kSubbands> binWidth{};  // Q; 0: the subband is not transmitted
  std::array<float, kSubbands> zeroBin{};   // Z
};

// Bin widths for the transformed plane at `bitRate` bits per pixel. The values are already
// rounded to what the file can state, so encoder and decoder use the same numbers.
QuantTable ChooseBinWidths(const std::vector<float>& plane, int width, const SubbandLayout& layout,
                           float bitRate);

// Bin index of coefficient c, given 1/Q and the zero bin Z; capped where the file's largest
// escape ends.
inline constexpr float kMaxBinIndex = 65535.0f;
inline std::int32_t Quantize(float c, float inverseQ, float z) {
  const float half = z / 2;
  if (c > half) {
    return static_cast<std::int32_t>(std::min((c - half) * inverseQ, kMaxBinIndex)) + 1;
  }
  if (c < -half) {
    return -(static_cast<std::int32_t>(std::min((-c - half) * inverseQ, kMaxBinIndex)) + 1);
  }
  return 0;
}

inline float Dequantize(std::int32_t v, float q, float z, float centre) {
  if (v > 0) return (static_cast<float>(v) - centre) * q + z / 2;
  if (v < 0) return (static_cast<float>(v) + centre) * q - z / 2;
  return 0.0f;
}

}  // namespace wsq::detail
