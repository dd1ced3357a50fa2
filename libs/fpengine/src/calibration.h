#pragma once
// Raw similarity -> calibrated false-match probability.

#include <span>
#include <vector>

namespace fpengine {

// One point of a calibration curve: the share of impostor comparisons (as log10) that reach
// `raw` or more. Curves start at raw 0 (share 1) and rise in raw as the share falls.
struct CalibrationPoint {
  float raw;
  double log10_fmr;
};

// The share of comparisons of different fingers expected to reach `raw` or more, on the
// engine's curve (fitted by FitCalibration to the pooled impostor scores of the sample sets;
// see calibration.cc and the README). Monotone: a higher raw similarity never gives a larger
// value. Result in [1e-12, 1].
double FalseMatchProbability(float raw);

// The same on `curve` (at least two points): linear in log10 between points, the last slope
// continued beyond the last one.
double FalseMatchProbability(float raw, std::span<const CalibrationPoint> curve);

// The z of the one-sided confidence bound that FitCalibration puts on the tail's scale (95 %).
inline constexpr double kTailConfidenceZ = 1.645;

// A curve fitted to the raw impostor scores of one or more sets, pooled (see calibration.cc):
// the median and 10 % as measured, then an exponential tail over the top 2 % whose scale is
// taken at the upper end of its one-sided confidence interval for `tail_z` (0: as fitted).
// Fewer than 1,000 scores in all leave the tail unmeasured: the curve is then empty.
std::vector<CalibrationPoint> FitCalibration(std::span<const std::vector<float>> impostors,
                                             double tail_z = kTailConfidenceZ);

// The engine's own curve (for printing beside a fitted one).
std::span<const CalibrationPoint> EngineCalibration();

// The first-look floor of an identification at security `level`: a template whose first look
// (matcher.h) stays under it cannot reach the level and is settled as not matching. 0 (no
// first look) where the level is too loose for the first look to tell. A `registration`
// template (merged from several impressions) compared with a single impression shows more of
// the finger, so its genuine pairs look alike well above the single impressions' floor: it
// has a floor of its own.
float FirstLookFloor(double level, bool registration = false);

}  // namespace fpengine
