#pragma once
// The two-channel 9/7 filter bank and the 20-split wavelet transform of the picture.

#include <array>
#include <vector>

#include "subbands.h"

namespace wsq::detail {

// Analysis filters, symmetric, from the centre tap outward: low-pass 9 taps, high-pass 7.
// Synthesis uses the modulated pair (low-pass from the high-pass analysis filter and back).
struct Filters {
  std::array<float, 5> low{};
  std::array<float, 4> high{};
};

// The 9/7 biorthogonal pair the standard tabulates.
Filters StandardFilters();

// Forward transform in place on a width-wide plane, split by split.
void Analyse(std::vector<float>& plane, int width, const SubbandLayout& layout,
             const Filters& filters);
// Inverse of Analyse.
void Synthesise(std::vector<float>& plane, int width, const SubbandLayout& layout,
                const Filters& filters);

}  // namespace wsq::detail
