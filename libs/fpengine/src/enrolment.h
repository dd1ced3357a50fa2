#pragma once
// Registration template from several pre-registration sets of one finger.

#include <optional>
#include <span>

#include "feature_set.h"
#include "matcher.h"
#include "params.h"

namespace fpengine {

// Aligns the sets on the one most similar to the others (rigidly, then bent onto the minutiae
// merged before them) and keeps the union of the minutiae that the overlapping impressions
// confirm. A set that does not match the reference and one more
// at p.enrolment.agreement_level is left out; nothing when no other set is left (or only one that
// matches the reference at p.enrolment.pair_level): the sets are not of one finger, or too poor
// to align.
std::optional<FeatureSet> ConsolidateTemplate(std::span<const MatchSet> sets, const Params& p,
                                              MatchScratch& scratch);

}  // namespace fpengine
