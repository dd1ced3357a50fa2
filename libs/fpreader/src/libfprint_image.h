#pragma once
// A captured libfprint image made into a sample (fpengine/sample_format.h).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fpreader {

// Resolution given to images whose device reports none, in pixels per inch.
inline constexpr int kLibfprintDefaultPpi = 500;

// The outcome of one conversion: the sample, or why the image was refused (empty bytes).
struct CaptureSample {
  std::vector<std::uint8_t> bytes;
  std::string refusal;  // empty on success; a short Spanish text for the trace otherwise
  bool ok() const { return refusal.empty(); }
};

// The sample of an image of `width` x `height` grey bytes (rows top first) taken at `ppmm`
// pixels per millimetre (0 or less: unknown, kLibfprintDefaultPpi). Refused when the sides or
// the resolution are outside the sample limits, or `pixels` does not hold exactly
// width x height bytes. Never reads outside `pixels`.
CaptureSample SampleFromCapture(unsigned width, unsigned height, double ppmm,
                                std::span<const std::uint8_t> pixels);

}  // namespace fpreader
