#pragma once
// A measure of the ridge period of a fingerprint picture, for checking generated prints against
// real ones (about 8 to 12 pixels at 500 ppi).

#include <imageio/grey_image.h>

namespace fpsynth {

struct RidgePeriod {
  double mean_pixels = 0.0;  // mean over the blocks measured; 0 when none was
  int blocks = 0;            // blocks with clear, parallel ridges that were measured
};

// Measures, in overlapping 32 x 32 blocks with a clear ridge direction, the distance between
// ridges across that direction (the grey profile's zero crossings). Never fails; an empty or
// ridge-less picture gives blocks == 0.
RidgePeriod MeasureRidgePeriod(const imageio::GreyImage& image);

}  // namespace fpsynth
