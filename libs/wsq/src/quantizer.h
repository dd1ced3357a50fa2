#pragma once
// Scalar quantisation of the subbands: bin widths chosen from subband variances for a target
// bit rate, a wider zero bin, and reconstruction inside the bin at the bin centre C.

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

inline std::int32_t Quantize(float c, float q, float z) {
  const float half = z / 2;
  if (c > half) return static_cast<std::int32_t>((c - half) / q) + 1;
  if (c < -half) return -(static_cast<std::int32_t>((-c - half) / q) + 1);
  return 0;
}

inline float Dequantize(std::int32_t v, float q, float z, float centre) {
  if (v > 0) return (static_cast<float>(v) - centre) * q + z / 2;
  if (v < 0) return (static_cast<float>(v) + centre) * q - z / 2;
  return 0.0f;
}

}  // namespace wsq::detail
