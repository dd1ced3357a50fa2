/*
 * Turns a libfprint capture into a sample. It checks both sides against the sample limits,
 * converts pixels per millimetre to ppi or uses the default when resolution is unknown, checks the
 * pixel count and builds the sample. Each refusal returns an empty sample with a reason.
 */
#include "libfprint_image.h"

#include <cmath>
#include <cstdio>

#include "fpengine/sample_format.h"

namespace fpreader {
namespace {

constexpr double kMillimetresPerInch = 25.4;

bool SideFits(unsigned side) {
  return side >= static_cast<unsigned>(fpsample::kSampleMinSide) &&
         side <= static_cast<unsigned>(fpsample::kSampleMaxSide);
}

}  // namespace

CaptureSample SampleFromCapture(unsigned width, unsigned height, double ppmm,
                                std::span<const std::uint8_t> pixels) {
  char reason[96];
  if (!SideFits(width) || !SideFits(height)) {
    std::snprintf(reason, sizeof reason, "%ux%u fuera de los l\xEDmites", width, height);
    return {{}, reason};
  }
  int ppi = kLibfprintDefaultPpi;
  if (ppmm > 0) {  // false for NaN as well
    const double exact = ppmm * kMillimetresPerInch;
    // The half-unit margin admits only values that round into the allowed range. Example: 19.685
    // ppmm gives 499.9990 and rounds to 500. The negated test also refuses infinity.
    if (!(exact >= fpsample::kSampleMinPpi - 0.5 && exact < fpsample::kSampleMaxPpi + 0.5)) {
      std::snprintf(reason, sizeof reason, "%.1f ppi fuera de los l\xEDmites", exact);
      return {{}, reason};
    }
    ppi = static_cast<int>(std::lround(exact));
  }
  // Both sides are already bounded, so this product stays small.
  const std::size_t expected = static_cast<std::size_t>(width) * height;
  if (pixels.size() != expected) {
    std::snprintf(reason, sizeof reason, "%zu bytes en lugar de %zu", pixels.size(), expected);
    return {{}, reason};
  }
  auto sample =
      fpsample::BuildSample({static_cast<int>(width), static_cast<int>(height), ppi}, pixels);
  if (!sample) return {{}, "muestra no construida"};
  return {std::move(*sample), {}};
}

}  // namespace fpreader
