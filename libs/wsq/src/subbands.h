#pragma once
// Where the 64 subbands lie in the transformed picture, and the order of the 20 splits that
// make them.

#include <array>
#include <vector>

#include "format.h"

namespace wsq::detail {

// A rectangle of the coefficient plane. invX / invY: the region holds a high-pass output (its
// spectrum is mirrored) in that direction, so its own split puts the high-pass half first.
struct Region {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool invX = false;
  bool invY = false;
};

struct SubbandLayout {
  std::array<Region, kSubbands> bands;
  std::vector<Region> splits;  // analysis order: every parent before its children
};

// REQUIRES: width and height at least kMinSide.
SubbandLayout ComputeLayout(int width, int height);

// The four quarters of a region split once in both directions: top-left, top-right,
// bottom-left, bottom-right.
std::array<Region, 4> SplitRegion(const Region& r);

}  // namespace wsq::detail
