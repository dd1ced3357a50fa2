#pragma once
// Alignments of two prints found from their ridge flow alone, for comparisons whose minutiae
// gave none that the flow confirms.

#include "flow_agreement.h"
#include "flow_grid.h"

namespace fpengine {

struct FlowSearchParams {
  float angle_range = 0.52f;  // rad; turns tried from -range to +range
  float angle_step = 0.105f;  // rad; between turns tried on the coarse grids
  float reach = 160.0f;       // px; shifts tried around the one that lays the prints' centres
                              // on each other
  float margin = 0.6f;        // a cell counts sum cos(2 x difference) - margin: large
                              // overlaps that agree well win over small ones that agree a bit
                              // better
  int min_cells = 24;         // cells of the fine grid the overlap must hold
  bool wide = true;           // the sixteen-lane forms where the processor has AVX-512 (the
                              // same alignments; false: the plain forms, for tests)
};

// Up to `max_out` alignments of b onto a (distinct from one another) where the two grids'
// ridge flow agrees best over a large overlap: a coarse search of turns and shifts on grids
// of about 32-px cells, each of the best refined on the grids themselves. An alignment's
// anchor (`to`) is the centroid of a's overlapping cells, so that a pairing tolerance growing
// from it grows from the middle of the overlap. Returns how many were found.
int SearchFlowAlignments(const FlowGrid& a, const FlowGrid& b, const FlowSearchParams& p,
                         Alignment* out, int max_out);

}  // namespace fpengine
