#pragma once
// Quality codes from measured properties of the image and of its minutiae.

#include <array>

#include "orientation_field.h"
#include "params.h"
#include "plane.h"
#include "segmentation_mask.h"

namespace fpengine {

struct ImageMeasures {
  float mean_all = 0;             // grey level, whole image
  float deviation_all = 0;        // grey levels, whole image
  float foreground_fraction = 0;  // of the image area
  float foreground_mm2 = 0;       // mm^2
  float ridge_level = 0;          // grey level of the ridges: 25th percentile inside the print
  float valley_level = 0;         // grey level of the valleys: 75th percentile inside the print
  float contrast_print = 0;       // grey-level spread inside the print (interquartile / 1.35)
  float coherence_print = 0;      // mean orientation coherence inside the print (0..1)
  float central_fraction = 0;     // share of the central window covered by the print
};

// Grey levels 0-255 counted over `n` pixels: the lowest level at or below which more than
// `share` of them lie (255 when none is).
float GreyQuantile(const std::array<long, 256>& histogram, long n, double share);

ImageMeasures MeasureImage(const FloatPlane& image, const SegmentationMask& mask,
                           const OrientationField& field, const ExtractionParams& p);

// Image quality code (FX_QUALITY_*), in this order of precedence: too dark, no image, too
// light, low contrast, too noisy, no central region, ok.
int ImageQualityCode(const ImageMeasures& m, const ExtractionParams& p);

// Features quality code: FX_QUALITY_FEW_MINUTIAE below p.q_min_minutiae, else ok.
int FeaturesQualityCode(int minutia_count, const ExtractionParams& p);

}  // namespace fpengine
