#pragma once
// Stages 8 and 9: minutiae from the skeleton, and the removal of false ones.

#include "minutia.h"
#include "orientation_field.h"
#include "params.h"
#include "plane.h"
#include "segmentation_mask.h"

namespace fpengine {

// Ridge endings and bifurcations of the skeleton, with their directions taken by following
// the ridge and aligned to the orientation field; spurs, bridges, short ridges, broken ridges,
// clusters (if p.cluster_radius > 0) and minutiae near the print's edge or the picture's
// border removed; the most reliable p.max_minutiae kept.
// `strength` is the relative ridge strength per block (RidgeStrength); it and the flow's
// coherence make the reliability. Minutiae within p.crease_distance of a cell set in
// `creases` (FindCreases; null or empty: none) are removed too. Bridges (p.bridge_length) are
// looked for in the blocks set in `wet` (FindWetBlocks), everywhere when it is null or empty.
Minutiae DetectMinutiae(const BytePlane& skeleton, const OrientationField& field,
                        const SegmentationMask& mask, const FloatPlane& strength,
                        const ExtractionParams& p, const BytePlane* creases = nullptr,
                        const BytePlane* wet = nullptr);

}  // namespace fpengine
