#pragma once
// Stages 5 and 6: contextual enhancement and the binary ridge image.

#include "orientation_field.h"
#include "params.h"
#include "plane.h"
#include "ridge_frequency.h"
#include "segmentation_mask.h"

namespace fpengine {

// Oriented separable filter: a Gaussian average along the local ridge direction, then an
// even Gabor profile of the local period across it. The result is zero-mean: negative on
// ridges (dark), positive in valleys. Outside the mask the value is 0. `wide` filters four
// pixels at a time (the same result; false: one at a time, kept as the reference).
FloatPlane EnhanceRidges(const FloatPlane& image, const OrientationField& field,
                         const RidgePeriod& period, const SegmentationMask& mask,
                         const ExtractionParams& p, bool wide = true);

// Mean |response| per mask block, divided by its median over the mask's blocks (1: a typical
// block of this print); 0 outside the mask.
FloatPlane RidgeStrength(const FloatPlane& enhanced, const SegmentationMask& mask);

// The mask without the blocks where the enhanced ridges are weak (relative strength below
// p.min_ridge_strength): the contact edge of the finger and smudges, where ridges stop
// because the picture does, not because the finger's ridges do. Blocks set in `wet`
// (FindWetBlocks; null or empty: none) are held to p.wet_min_ridge_strength instead.
SegmentationMask KeepStrongRidges(const FloatPlane& strength, const SegmentationMask& mask,
                                  const ExtractionParams& p, const BytePlane* wet = nullptr);

// 1 where the enhanced image marks a ridge inside the mask, else 0.
BytePlane BinariseRidges(const FloatPlane& enhanced, const SegmentationMask& mask);

}  // namespace fpengine
