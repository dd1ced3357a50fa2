#pragma once
// Stage 1: the sample's pixels at the working resolution.

#include <optional>

#include "fpengine/sample_format.h"
#include "params.h"
#include "plane.h"

namespace fpengine {

// Grey values 0..255 as floats at `p.working_ppi`. Nothing when the sample's resolution is
// outside p.min_input_ppi..p.max_input_ppi or the working picture would exceed
// p.max_working_side on a side.
std::optional<FloatPlane> MakeWorkingImage(const fpsample::SampleView& sample,
                                           const ExtractionParams& p);

}  // namespace fpengine
