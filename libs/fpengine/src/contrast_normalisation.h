#pragma once
// Local contrast: each pixel's grey level relative to the mean (and deviation) of a window
// around it, so that faint and dark areas of one print, and shading, look alike.

#include "params.h"
#include "plane.h"

namespace fpengine {

// (v - local mean) / max(local deviation, floor) x 32 + 128 over a square window of
// 2 x radius + 1 px, or with passes > 1 a window of that reach weighted towards its centre
// (that many boxes of radius / passes); the image itself when radius is 0.
FloatPlane NormaliseContrast(const FloatPlane& image, int radius, float min_deviation,
                             int passes = 1);

// v - local mean over a square window of 2 x radius + 1 px: shading and stains removed, the
// ridges kept.
FloatPlane RemoveShading(const FloatPlane& image, int radius);

}  // namespace fpengine
