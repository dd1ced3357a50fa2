#pragma once
// Registration template from several pre-registration sets of one finger.

#include <optional>
#include <span>

#include "feature_set.h"
#include "matcher.h"
#include "params.h"

namespace fpengine {

// Grows the template from the set most similar to the others: each set left is compared with
// the template built so far, and the one that matches it best (of those allowed to join) is
// placed by that comparison, bent onto the minutiae merged before it and merged; the union of
// the minutiae is kept, those seen in more impressions first. A set may join when it matches
// two members at p.enrolment.agreement_level, one at p.enrolment.pair_level, or the template of
// two or more members at p.enrolment.template_level; one that never does is left out. Nothing
// when no other set joins (or only one, and two left out agree with each other): the sets are
// not of one finger, or too poor to align.
std::optional<FeatureSet> ConsolidateTemplate(std::span<const MatchSet> sets, const Params& p,
                                              MatchScratch& scratch);

}  // namespace fpengine
