#pragma once
// The coarse stage of the flow-alignment search: a flow grid pooled into cells of about 32 px,
// and the agreement of one pooled grid's cells with another's at every shift of a whole cell.

#include <array>
#include <cstdint>

#include "flow_grid.h"

namespace fpengine {

inline constexpr int kMostShifts = 32;  // shifts a side at most

// A grid pooled into cells of k x k of its own: the mean doubled-angle vector of the cells
// holding flow, kept where at least half of them do and they agree (length 0.5 or more).
// The arrays hold kPad zeros before and after the cells, so that a row of shifts read whole
// (lanes off the grid masked) never points outside them.
struct CoarseFlow {
  static constexpr int kPad = kMostShifts;
  int cell = 0, cols = 0, rows = 0;
  // cos, sin of twice the angle (0 where not kept); 1 where kept, else 0.
  std::array<float, kPad + kFlowCells + kPad> c{}, s{}, on{};
  float C(int q) const { return c[kPad + q]; }
  float S(int q) const { return s[kPad + q]; }
  float On(int q) const { return on[kPad + q]; }
};

void PoolFlow(const FlowGrid& g, int coarse_cell, CoarseFlow& out);

// One cell of the first grid where a turn lays it on the second grid at the first shift:
// cell (ix + kx, iy + ky) of the second lies under it at shift (kx, ky); only the shifts with
// kx in [kx0, kx1) and ky in [ky0, ky1) put it over the grid (both ranges non-empty).
struct LandedCell {
  float c, s;  // its doubled-angle vector
  int ix, iy;
  int kx0, kx1, ky0, ky1;
};

// For every shift (kx, ky) of [0, side)^2 (side <= kMostShifts), over the landed cells in their
// order: re += a.c b.c + a.s b.s, im += a.s b.c - a.c b.s, n += b's kept flag, into
// [ky * kMostShifts + kx] (re, im, n zeroed first). The AVX-512 form, where the processor has
// it, gives the same values to the bit (same sums in the same order per shift).
struct ShiftSums {
  std::array<float, kMostShifts * kMostShifts> re, im, n;
};
void SumShifts(const CoarseFlow& b, const LandedCell* cells, int count, int side, ShiftSums& out,
               bool wide = true);

}  // namespace fpengine
