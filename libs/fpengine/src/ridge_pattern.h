#pragma once
// Whether a block shows a ridge pattern: grey levels that alternate across the local flow at a
// ridge period, as opposed to a sensor's frame, a stain's edge or textured background, which
// vary as much and may look as coherent, but are not one oriented wave.

#include "orientation_field.h"
#include "params.h"
#include "plane.h"

namespace fpengine {

// Per block of `field`, the ridge pattern's evidence (0..1): the largest peak of the spectrum
// on the ridge normal within the ridge band (frequencies 1 / p.max_period .. 1 / p.min_period)
// in a Gaussian window around the block, as a share of
// - the window's grey variance less the pixel noise (`noise`, its std-dev): clear ridges, or
// - the variance of the profile across the ridges (the window averaged along them), scaled by
//   seg_ridge_share / seg_ridge_profile_share: dotted or broken ridges, whose pieces vary
//   along the ridge too,
// whichever is higher. A pure sinusoid gives 1 on both. Blocks where `wanted` is 0 get 0.
FloatPlane RidgePatternShare(const FloatPlane& image, const OrientationField& field,
                             const BytePlane& wanted, float noise, const ExtractionParams& p);

}  // namespace fpengine
