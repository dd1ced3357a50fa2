#pragma once
// The local ridge period kept on the flow grid's cells, and its comparison between two prints
// under an alignment: evidence of a match that does not rest on the minutiae.

#include <cmath>

#include "flow_agreement.h"
#include "flow_grid.h"

namespace fpengine {

struct RidgePeriod;
struct MatchParams;

// Period codes: 0 none; 1..kPeriodCodes for kMinCodedPeriod..kMaxCodedPeriod px, evenly.
inline constexpr int kPeriodCodes = 15;
inline constexpr float kMinCodedPeriod = 5.0f;
inline constexpr float kMaxCodedPeriod = 15.0f;

int PeriodCode(float period);
float PeriodOfCode(int code);

// Gives every cell of `grid` that holds flow the code of the period at its centre.
void AddRidgePeriods(FlowGrid& grid, const RidgePeriod& period);

struct PeriodAgreement {
  int overlap = 0;   // cells of the first grid with a period in both prints
  float sum_sq = 0;  // sum over them of (period a - period b)^2 (px^2)
  float rms() const { return overlap > 0 ? std::sqrt(sum_sq / overlap) : 0.0f; }
};

// Compares every cell of `a` holding a period with the cell of `b` under its centre. `wide`:
// sixteen cells at a time where the processor has AVX-512 (the same figures to the bit).
PeriodAgreement ComparePeriods(const FlowGrid& a, const FlowGrid& b, const Alignment& b_onto_a,
                               bool wide = true);

// The factor the ridge periods put on a score (MatchParams::period_*): above 1 where they agree
// closely, under 1 where they differ; 1 where the overlap is too small to tell.
float PeriodFactor(const PeriodAgreement& agreement, const MatchParams& mp);

}  // namespace fpengine
