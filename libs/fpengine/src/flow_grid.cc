/*
 * Builds the coarse ridge-flow grid kept with a feature set. EmptyFlowGrid picks a cell size and
 * dimensions that fit the fixed arrays. MakeFlowGrid then samples the orientation field at each
 * cell's centre and stores an angle code, through FlowCode. Code 0 stays for cells with no usable
 * flow.
 */
#include "flow_grid.h"

#include <algorithm>
#include <cmath>

#include "orientation_field.h"
#include "plane.h"
#include "segmentation_mask.h"

namespace fpengine {

int FlowCode(float angle) {
  float a = std::fmod(angle, kPi);
  if (a < 0) a += kPi;
  // Example: angle 0.5 rad gives k = int(0.5 * 15 / pi) = 2, so code 3, and FlowAngle(3) = 2.5 *
  // pi / 15, about 0.524. The clamp keeps a value that rounds to pi in the last code.
  const int k = static_cast<int>(a * kFlowAngleCodes / kPi);
  return 1 + std::clamp(k, 0, kFlowAngleCodes - 1);
}

float FlowAngle(int code) {
  return (static_cast<float>(code) - 0.5f) * kPi / kFlowAngleCodes;
}

FlowGrid EmptyFlowGrid(int width, int height, int preferred_cell) {
  FlowGrid g;
  g.cell = std::max(kMinFlowCell, preferred_cell);
  const auto fits = [&] {
    const long cols = (width + g.cell - 1) / g.cell, rows = (height + g.cell - 1) / g.cell;
    return cols * rows <= kFlowCells;
  };
  // Example: 800 x 600 px with preferred cell 16 needs 50 x 38 = 1900 cells, which is too many.
  // Cell 24 needs 34 x 25 = 850 cells, which fits.
  while (!fits() && g.cell < kMaxFlowCell)
    g.cell += kMinFlowCell;
  if (!fits() || width <= 0 || height <= 0) {
    g.cols = g.rows = 0;
    return g;
  }
  g.cols = (width + g.cell - 1) / g.cell;
  g.rows = (height + g.cell - 1) / g.cell;
  return g;
}

FlowGrid MakeFlowGrid(const OrientationField& field, const SegmentationMask& mask, int width,
                      int height, int preferred_cell, float min_coherence) {
  FlowGrid g = EmptyFlowGrid(width, height, preferred_cell);
  bool any = false;
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.cols; ++c) {
      // The min keeps the centre of a partial last cell inside the image.
      const int x = std::min(width - 1, c * g.cell + g.cell / 2);
      const int y = std::min(height - 1, r * g.cell + g.cell / 2);
      if (!mask.At(x, y) || field.CoherenceAt(x, y) < min_coherence) continue;
      g.code[r * g.cols + c] = static_cast<std::uint8_t>(FlowCode(field.AngleAt(x, y)));
      any = true;
    }
  }
  // A grid with no coded cell is returned as a default FlowGrid, whose zero columns make empty()
  // true.
  return any ? g : FlowGrid{};
}

}  // namespace fpengine
