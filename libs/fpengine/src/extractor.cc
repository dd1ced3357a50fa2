/*
 * Runs the extraction stages in a fixed order over one working image. The orientation field comes
 * first, then the print's mask, then the quality measures and the flow grid. Only when a print is
 * found do the ridge period, enhancement, skeleton and minutia detection follow, and each of these
 * reads the field, mask and period made before it.
 */
#include "extractor.h"

#include "crease_map.h"
#include "fpengine/fx.h"
#include "minutiae_detection.h"
#include "orientation_field.h"
#include "ridge_enhancement.h"
#include "ridge_frequency.h"
#include "ridge_period_grid.h"
#include "ridge_skeleton.h"
#include "segmentation_mask.h"
#include "wet_map.h"
#include "working_image.h"

namespace fpengine {
std::optional<Extraction> ExtractMinutiae(const fpsample::SampleView& sample,
                                          const ExtractionParams& p) {
  std::optional<FloatPlane> image = MakeWorkingImage(sample, p);
  if (!image) return std::nullopt;
  Extraction out;
  out.width = image->width;
  out.height = image->height;
  // A working image too small for a print stops before any analysis, with no minutiae and the
  // features quality of zero minutiae.
  if (image->width < p.min_working_side || image->height < p.min_working_side) {
    out.image_quality = FX_QUALITY_NO_IMAGE;
    out.features_quality = FeaturesQualityCode(0, p);
    return out;
  }
  const OrientationField field = ComputePrintOrientation(*image, p);
  const SegmentationMask mask = ComputeSegmentationMask(*image, field, p);
  out.measures = MeasureImage(*image, mask, field, p);
  out.image_quality = ImageQualityCode(out.measures, p);
  out.flow = MakeFlowGrid(field, mask, out.width, out.height, p.flow_cell, p.flow_min_coherence);
  // With no print the flow grid is still returned, but it carries no ridge periods and no minutiae
  // are sought.
  if (out.image_quality != FX_QUALITY_NO_IMAGE) {
    const RidgePeriod period = ComputeRidgePeriod(*image, field, mask, p);
    AddRidgePeriods(out.flow, period);
    const BytePlane wet = FindWetBlocks(*image, mask, p);
    const FloatPlane enhanced = EnhanceRidges(*image, field, period, mask, p);
    const BytePlane skeleton = ComputeRidgeSkeleton(BinariseRidges(enhanced, mask), p.speck_area);
    const FloatPlane strength = RidgeStrength(enhanced, mask);
    const BytePlane creases = FindCreases(*image, field, mask, p);
    // Wet blocks and creases go to detection together with the strong-ridge mask.
    out.minutiae = DetectMinutiae(skeleton, field, KeepStrongRidges(strength, mask, p, &wet),
                                  strength, p, &creases, &wet);
  }
  out.features_quality = FeaturesQualityCode(static_cast<int>(out.minutiae.size()), p);
  return out;
}

}  // namespace fpengine
