#pragma once
// The extraction pipeline: sample -> minutiae and quality codes.

#include <optional>

#include "flow_grid.h"
#include "fpengine/sample_format.h"
#include "image_quality.h"
#include "minutia.h"
#include "params.h"

namespace fpengine {

struct Extraction {
  int width = 0;  // working image, px
  int height = 0;
  Minutiae minutiae;
  FlowGrid flow;  // ridge flow summary for the matcher
  ImageMeasures measures;
  int image_quality = 0;
  int features_quality = 0;
};

// Runs every stage. Nothing when the sample's resolution is unsupported. An image too small to
// hold a print, or without one, gives no minutiae and the image quality "no image".
std::optional<Extraction> ExtractMinutiae(const fpsample::SampleView& sample,
                                          const ExtractionParams& p);

}  // namespace fpengine
