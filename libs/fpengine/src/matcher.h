#pragma once
// Comparison of two minutia sets: local cylinder similarities, consolidated by relaxation
// (Local Similarity Sort with Relaxation).

#include <vector>

#include "feature_set.h"
#include "flow_agreement.h"
#include "local_pairs.h"
#include "params.h"

namespace fpengine {

struct MatchedPair {
  int a = 0;  // index in the first set
  int b = 0;  // index in the second set
  float similarity = 0;
};

struct MatchResult {
  float raw = 0;                   // 0 (nothing alike) .. 1 (identical)
  std::vector<MatchedPair> pairs;  // the pairs behind the score (only when asked)
  int flow_overlap = 0;            // cells with ridge flow in both, under the best alignment
  float flow_mean = 0;             // mean cos(2 x angle difference) over them
  bool aligned = false;            // some minutiae paired under `alignment`
  Alignment alignment;             // the best alignment of the second set onto the first
};

// Reusable scratch memory for comparisons; one per thread.
struct MatchScratch {
  std::vector<float> similarity;  // nA x nB
  std::vector<int> order;
  std::vector<float> lambda, next, rho;
  std::vector<float> kept;
  std::vector<float> gathered;  // positions of the chosen pairs' minutiae
  LocalScratch local;
};

// Raw similarity of sets a and b. With `want_pairs` the consolidated pairs are returned too.
MatchResult MatchSets(const MatchSet& a, const MatchSet& b, const MatchParams& mp,
                      MatchScratch& scratch, bool want_pairs = false);

}  // namespace fpengine
