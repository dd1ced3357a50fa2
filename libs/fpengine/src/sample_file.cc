/*
 * Reads an image file and builds a sample from its pixels. A read failure or sample-limit failure
 * is returned in error, and the sample is left empty.
 */
#include "fpengine/sample_file.h"

#include <imageio/grey_image.h>

#include "fpengine/sample_format.h"

namespace fpengine {

SampleFileResult SampleFromImageFile(const std::filesystem::path& file, int ppi) {
  SampleFileResult out;
  imageio::ReadResult r = imageio::ReadImage(file);
  if (!r.ok()) {
    out.error = r.error;
    return out;
  }
  // A ppi of 0 or less takes the file's own resolution when it lies within 250..2000, and
  // kDefaultFilePpi otherwise.
  int use_ppi = ppi;
  if (use_ppi <= 0) {
    use_ppi = (r.image.ppi >= 250 && r.image.ppi <= 2000) ? r.image.ppi : kDefaultFilePpi;
  }
  const fpsample::SampleHeader h{r.image.width, r.image.height, use_ppi};
  auto bytes = fpsample::BuildSample(h, r.image.pixels);
  if (!bytes) {
    out.error = "image size or resolution outside the sample limits";
    return out;
  }
  out.sample = std::move(*bytes);
  return out;
}

}  // namespace fpengine
