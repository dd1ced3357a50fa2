#pragma once
// A sample's picture at any requested size, for people.

#include <cstdint>
#include <span>

#include "fpengine/sample_format.h"

namespace fpengine {

// The sample scaled to width x height keeping its aspect ratio (area average), centred on
// white, quantised to `levels` grey levels spread over 0..255. REQUIRES: out.size() >=
// width * height, width and height >= 1, levels in 2..256.
void RenderDisplayImage(const fpsample::SampleView& sample, int width, int height, int levels,
                        std::span<std::uint8_t> out);

}  // namespace fpengine
