#pragma once
// Stage 3: the ridge orientation field, per block.

#include "params.h"
#include "plane.h"

namespace fpengine {

struct OrientationField {
  int block = 8;         // px a block
  FloatPlane cos2;       // cos(2 theta) of the ridge angle theta, per block, smoothed
  FloatPlane sin2;       // sin(2 theta)
  FloatPlane coherence;  // 0 (no dominant direction) .. 1 (parallel ridges), per block

  // Ridge angle in [0, pi) at pixel (x, y), interpolated between block centres.
  float AngleAt(float x, float y) const;
  float CoherenceAt(int x, int y) const { return coherence.clamped(x / block, y / block); }
};

// Gradient-based field: doubled-angle gradient moments summed per block and smoothed with a
// Gaussian over blocks. `wide` takes the gradient of four pixels at a time (the same result;
// false: one at a time, kept as the reference).
OrientationField ComputeOrientationField(const FloatPlane& image, const ExtractionParams& p,
                                         bool wide = true);

// The field the extraction uses: on the picture, or on its locally normalised form
// (orient_normalise_radius), alone or blended with the plain one (orient_blend).
OrientationField ComputePrintOrientation(const FloatPlane& image, const ExtractionParams& p);

// Smooths a block plane with a separable Gaussian of `sigma` blocks.
FloatPlane SmoothBlocks(const FloatPlane& in, float sigma);

}  // namespace fpengine
