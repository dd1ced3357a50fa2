#include "subbands.h"

namespace wsq::detail {

std::array<Region, 4> SplitRegion(const Region& r) {
  // The low-pass half has the extra sample of an odd length; it comes second when inverted.
  const int firstW = r.invX ? r.width / 2 : (r.width + 1) / 2;
  const int firstH = r.invY ? r.height / 2 : (r.height + 1) / 2;
  const int secondW = r.width - firstW;
  const int secondH = r.height - firstH;
  // A second half is a high-pass output of an upright region or the low-pass output of a
  // mirrored one: mirrored either way. A first half is upright either way.
  return {{{r.x, r.y, firstW, firstH, false, false},
           {r.x + firstW, r.y, secondW, firstH, true, false},
           {r.x, r.y + firstH, firstW, secondH, false, true},
           {r.x + firstW, r.y + firstH, secondW, secondH, true, true}}};
}

namespace {

void AssignFour(SubbandLayout& layout, int first, const Region& parent) {
  layout.splits.push_back(parent);
  const auto quarters = SplitRegion(parent);
  for (int i = 0; i < 4; ++i)
    layout.bands[first + i] = quarters[i];
}

// Sixteen subbands numbered quarter by quarter, each quarter's four in raster order.
void AssignSixteen(SubbandLayout& layout, int first, const Region& parent) {
  layout.splits.push_back(parent);
  const auto quarters = SplitRegion(parent);
  for (int i = 0; i < 4; ++i)
    AssignFour(layout, first + 4 * i, quarters[i]);
}

}  // namespace

SubbandLayout ComputeLayout(int width, int height) {
  SubbandLayout layout;
  const Region picture{0, 0, width, height, false, false};
  layout.splits.push_back(picture);
  const auto top = SplitRegion(picture);
  AssignFour(layout, 52, top[1]);
  AssignFour(layout, 56, top[2]);
  // The highest quarter is never transmitted: its subbands are placed but not computed.
  const auto highest = SplitRegion(top[3]);
  for (int i = 0; i < 4; ++i)
    layout.bands[60 + i] = highest[i];

  layout.splits.push_back(top[0]);
  const auto low = SplitRegion(top[0]);
  layout.bands[51] = low[3];
  AssignSixteen(layout, 3, low[0]);
  AssignSixteen(layout, 19, low[1]);
  AssignSixteen(layout, 35, low[2]);
  // The lowest of the first sixteen is split once more into subbands 0 to 3.
  AssignFour(layout, 0, layout.bands[3]);
  return layout;
}

}  // namespace wsq::detail
