#pragma once
// A minutia at the working resolution.

#include <cstdint>
#include <vector>

namespace fpengine {

enum class MinutiaType : std::uint8_t { kEnding = 1, kBifurcation = 2 };

struct Minutia {
  float x = 0;      // px, working resolution
  float y = 0;      // px
  float angle = 0;  // rad in [0, 2 pi): endings point along their ridge, bifurcations
                    // toward their two branches (the dual convention: a ridge ending is
                    // a valley bifurcation with the same direction)
  MinutiaType type = MinutiaType::kEnding;
  float reliability = 0;  // 0..1
};

using Minutiae = std::vector<Minutia>;

}  // namespace fpengine
