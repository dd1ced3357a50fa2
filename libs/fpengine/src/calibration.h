#pragma once
// Raw similarity -> calibrated false-match probability.

namespace fpengine {

// The share of comparisons of different fingers expected to reach `raw` or more, from the
// impostor distribution measured by the accuracy bench (see calibration.cc and the README).
// Monotone: a higher raw similarity never gives a larger value. Result in [1e-12, 1].
double FalseMatchProbability(float raw);

// The first-look floor of an identification at security `level`: a template whose first look
// (matcher.h) stays under it cannot reach the level and is settled as not matching. 0 (no
// first look) where the level is too loose for the first look to tell.
float FirstLookFloor(double level);

}  // namespace fpengine
