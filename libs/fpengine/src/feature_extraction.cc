/*
 * Turns raw sample bytes into a feature set of the requested kind. It parses the sample, runs
 * extraction, copies the results, trims the minutiae to the kind's capacity and computes one
 * cylinder for each minutia kept.
 */
#include "feature_extraction.h"

#include <algorithm>

#include "extractor.h"
#include "fpengine/fx.h"

namespace fpengine {

FeatureExtraction ExtractFeatureSet(std::span<const std::uint8_t> sample, FeatureKind kind,
                                    const Params& p) {
  FeatureExtraction out;
  const auto view = fpsample::ParseSample(sample);
  if (!view) {
    out.status = ExtractStatus::kBadSample;
    return out;
  }
  std::optional<Extraction> ex = ExtractMinutiae(*view, p.extraction);
  // WriteFeatureSet rejects any side above kMaxWorkingSide, so such an image is refused here.
  if (!ex || ex->width > kMaxWorkingSide || ex->height > kMaxWorkingSide) {
    out.status = ExtractStatus::kBadSample;
    return out;
  }
  FeatureSet& s = out.set;
  s.kind = kind;
  s.width = ex->width;
  s.height = ex->height;
  s.image_quality = ex->image_quality;
  s.features_quality = ex->features_quality;
  s.minutiae = std::move(ex->minutiae);
  s.flow = ex->flow;
  if (static_cast<int>(s.minutiae.size()) > Capacity(kind)) s.minutiae.resize(Capacity(kind));
  // Cylinders are computed after the trim, so their count equals the minutia count, as
  // WriteFeatureSet demands.
  s.cylinders = ComputeCylinders(s.minutiae, p.cylinder);
  out.created = s.image_quality != FX_QUALITY_NO_IMAGE &&
                static_cast<int>(s.minutiae.size()) >= p.extraction.min_minutiae_created;
  return out;
}

}  // namespace fpengine
