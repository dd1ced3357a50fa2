#pragma once
// A picture of several fingers side by side: each row a master and some of its impressions.

#include <vector>

#include <fpsynth/fpsynth.h>

namespace fpsynth_bench {

// Rows of `fingers`, each the master then up to `impressions` impressions, on mid grey with a
// gap between cells. Returns an empty picture for an empty list.
imageio::GreyImage ContactSheet(const std::vector<fpsynth::SyntheticFinger>& fingers,
                                int impressions);

}  // namespace fpsynth_bench
