#pragma once
// Agreement of two prints' ridge flow where they overlap, under an alignment of the second
// onto the first.

#include <array>
#include <cstdint>

#include "flow_grid.h"

namespace fpengine {

// Rigid alignment taking a point p of the second print onto the first:
// R(angle) (p - (from_x, from_y)) + (to_x, to_y).
struct Alignment {
  float angle = 0;
  float from_x = 0, from_y = 0;
  float to_x = 0, to_y = 0;
};

struct FlowAgreement {
  int overlap = 0;    // cells of the first grid with flow in both prints
  float sum_cos = 0;  // sum over them of cos(2 x angle difference): 1 parallel, -1 crossed
  float mean() const { return overlap > 0 ? sum_cos / overlap : 0.0f; }
};

// Compares every cell of `a` holding flow with the cell of `b` under its centre. Costs one
// table look-up a cell (about a microsecond for a 400 x 400 px print).
FlowAgreement CompareFlow(const FlowGrid& a, const FlowGrid& b, const Alignment& b_onto_a);

// CompareFlow's overlap, and its sum to within `error`: each cell's term in fixed point, summed
// in any order, with a bound on how far CompareFlow's float sum (in cell order) can lie from it.
struct FlowEstimate {
  int overlap = 0;
  double sum = 0;
  double error = 0;
};

// The rows of a grid that hold flow and the columns from its first cell with flow to its last:
// made once for a grid compared under many alignments.
struct FlowRows {
  int count = 0;
  std::array<std::int16_t, kFlowCells> row{}, lo{}, hi{};
};
void FindFlowRows(const FlowGrid& a, FlowRows& out);

// Sixteen cells at a time where the processor has AVX-512 (false where it has not, or where the
// positions would not fit its 32-bit lanes: compare in full then). `rows` made from a.
bool EstimateFlow(const FlowGrid& a, const FlowRows& rows, const FlowGrid& b,
                  const Alignment& b_onto_a, FlowEstimate& out);

}  // namespace fpengine
