#pragma once
// Samples made from image files (PNG, PGM, BMP, TIFF), for tools, tests and benches.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fpengine {

struct SampleFileResult {
  std::vector<std::uint8_t> sample;  // the sample bytes (see sample_format.h) on success
  std::string error;                 // empty on success, otherwise the reason
  bool ok() const { return error.empty(); }
};

// Resolution used when neither the caller nor a plausible file header gives one.
inline constexpr int kDefaultFilePpi = 500;

// Reads `file` and makes a sample. `ppi` > 0 overrides the resolution; with 0 the file's own
// resolution is used when it lies within 250..2000 ppi (many public sets state a wrong 72 dpi),
// else kDefaultFilePpi. Fails when the file cannot be read or exceeds the sample limits.
SampleFileResult SampleFromImageFile(const std::filesystem::path& file, int ppi = 0);

}  // namespace fpengine
