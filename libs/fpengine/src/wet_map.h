#pragma once
// Wet areas of the print: where the skin was moist the ridges spread and the valleys narrow to
// thin, broken light lines, so the block is dark for this print.

#include "params.h"
#include "plane.h"
#include "segmentation_mask.h"

namespace fpengine {

// 1 per mask block whose mean grey (over the 3x3 blocks around it) lies below
// p.wet_level on the print's scale (0 at its ridges' grey, the 10th percentile of the print's
// pixels; 1 at its valleys', the 90th), else 0. Empty (0 x 0) when p.wet_level is 0.
BytePlane FindWetBlocks(const FloatPlane& image, const SegmentationMask& mask,
                        const ExtractionParams& p);

}  // namespace fpengine
