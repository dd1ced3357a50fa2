#pragma once
// Sample bytes -> feature set (minutiae, cylinders, quality codes).

#include <cstdint>
#include <optional>
#include <span>

#include "feature_set.h"
#include "params.h"

namespace fpengine {

enum class ExtractStatus { kOk, kBadSample };

struct FeatureExtraction {
  ExtractStatus status = ExtractStatus::kOk;
  FeatureSet set;        // minutiae and cylinders (possibly empty)
  bool created = false;  // enough minutiae for a usable set
};

FeatureExtraction ExtractFeatureSet(std::span<const std::uint8_t> sample, FeatureKind kind,
                                    const Params& p);

}  // namespace fpengine
