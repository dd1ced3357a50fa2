#pragma once
// Comparison of two minutia sets: local cylinder similarities, consolidated by relaxation
// (Local Similarity Sort with Relaxation).

#include <functional>
#include <vector>

#include "feature_set.h"
#include "flow_agreement.h"
#include "local_pairs.h"
#include "params.h"
#include "ridge_period_grid.h"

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
  bool settled = false;            // settled as different by the first look
  Alignment alignment;             // the best alignment of the second set onto the first
  PeriodAgreement period;          // the ridge periods compared under `alignment`
};

// Reusable scratch memory for comparisons; one per thread.
struct MatchScratch {
  std::vector<float> similarity;  // nA x nB
  std::vector<int> order;
  std::vector<float> lambda, next, rho;
  std::vector<float> kept;
  std::vector<float> gathered;  // positions of the chosen pairs' minutiae
  LocalScratch local;
  // A set compared with many (an identification's probe), prepared once; used where it is one
  // of the sets compared (see CompareLocalPairs).
  const PreparedSide* prepared = nullptr;
};

// Raw similarity of sets a and b. With `want_pairs` the consolidated pairs are returned too.
// With a `first_look_floor` above 0 a pair whose first look (below) stays under it is settled
// as different without the costly rest: raw 0 and `settled` set. Until `before_flow` (when
// given) has been called, the sets' flow codes are not read, only their grids' sizes: it is
// called once a pair goes past its first look, before the flow is compared (a gallery fills
// them in then).
MatchResult MatchSets(const MatchSet& a, const MatchSet& b, const MatchParams& mp,
                      MatchScratch& scratch, bool want_pairs = false, float first_look_floor = 0,
                      const std::function<void()>* before_flow = nullptr);

// The first look at a pair in an identification: the relaxation score of its
// mp.first_look_candidates best local pairs, estimated to about 1e-6 (exponentials by a
// polynomial), at a fraction of the full comparison's cost. Pairs of
// different fingers look low; a pair that reaches a strict security level looks high. Infinity
// where the first look does not apply (a sparse print, whose score rests on its pairing and
// flow; a pairing-only comparison); 0 when no local pair is alike.
// `wide` false: the four-lane form that processors without AVX-512 use (for tests).
float FirstLook(const MatchSet& a, const MatchSet& b, const MatchParams& mp, MatchScratch& scratch,
                bool wide = true);

}  // namespace fpengine
