#pragma once
// Stage 4: the local ridge period (distance between ridge centres).

#include "orientation_field.h"
#include "params.h"
#include "plane.h"
#include "segmentation_mask.h"

namespace fpengine {

struct RidgePeriod {
  int block = 16;       // px a cell
  FloatPlane period;    // px, per cell, within p.min_period..p.max_period
  float median = 9.0f;  // px, over the cells measured in the print

  float At(int x, int y) const { return period.clamped(x / block, y / block); }
};

// Per cell: a grey profile across the ridges, averaged along them; the mean distance between
// its minima (ridge centres) is the period. Cells without a clear measure take the smoothed
// value of their neighbours, or the print's median. `wide` samples four profile positions at
// a time (the same result; false: one at a time, kept as the reference).
RidgePeriod ComputeRidgePeriod(const FloatPlane& image, const OrientationField& field,
                               const SegmentationMask& mask, const ExtractionParams& p,
                               bool wide = true);

}  // namespace fpengine
