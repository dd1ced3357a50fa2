#pragma once
// Relaxation of the local pairs: a pair keeps its similarity to the degree that the other pairs
// agree with it on distances and angles (Local Similarity Sort with Relaxation).

#include <cmath>
#include <limits>

#include "feature_set.h"
#include "local_pairs.h"
#include "matcher.h"
#include "params.h"

namespace fpengine {

inline float Sigmoid(float v, float mu, float tau) {
  return 1.0f / (1.0f + std::exp(-tau * (v - mu)));
}

// The value from which Sigmoid(v, mu, tau) stays under 1e-6 (infinity for a rising sigmoid).
inline float SigmoidNegligibleFrom(float mu, float tau) {
  return tau < 0 ? mu + 13.82f / -tau : std::numeric_limits<float>::infinity();
}

// Relaxation over the first `nr` pairs of `top`. Returns the mean of the `np` largest relaxed
// similarities (fewer pairs than np lower it); leaves the relaxed similarities in s.lambda and
// the pairs, most kept first, in s.order. An `estimate` (the first look) takes the
// compatibilities' exponentials four at a time, to about 1e-6 instead of to the bit. With
// `wide`, where the processor has AVX-512, the compatibilities' differences are taken sixteen
// pairs of pairs at a time (the same values to the bit; false: four at a time, for tests).
float Relax(const MatchSet& a, const MatchSet& b, const LocalPair* top, int nr,
            const MatchParams& mp, int np, MatchScratch& s, bool estimate = false,
            bool wide = true);

// Relax's estimate (the first look) of the first `nr` pairs of `top`: with `wide`, sixteen
// pairs of pairs at a time where the processor has AVX-512 and nr <= 16 (s is then untouched),
// else Relax's four-lane estimate.
float RelaxEstimate(const MatchSet& a, const MatchSet& b, const LocalPair* top, int nr,
                    const MatchParams& mp, int np, MatchScratch& s, bool wide = true);

}  // namespace fpengine
