#pragma once
// Creases: straight light lines across the ridge flow (folds of dry or aged skin). A ridge a
// crease crosses ends on both of its sides, so minutiae on a crease are mostly false.

#include "orientation_field.h"
#include "params.h"
#include "plane.h"
#include "segmentation_mask.h"

namespace fpengine {

// Per cell of `crease_cell` px inside the mask: 1 where a line of `crease_length` px through the
// cell's centre, turned at least 45 degrees from the ridge flow, is lighter on average than
// `crease_contrast` local deviations above the local mean (window of `crease_window` px each
// side). Empty (0 x 0) when crease_length is 0.
BytePlane FindCreases(const FloatPlane& image, const OrientationField& field,
                      const SegmentationMask& mask, const ExtractionParams& p);

}  // namespace fpengine
