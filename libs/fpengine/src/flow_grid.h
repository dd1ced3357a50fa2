#pragma once
// A coarse summary of the ridge flow, kept with the minutiae so that two prints can be
// compared where they overlap even where they have few minutiae.

#include <array>
#include <cstdint>

namespace fpengine {

struct OrientationField;
struct SegmentationMask;

inline constexpr int kFlowCells = 1024;     // cells a grid holds (32 x 32 at most)
inline constexpr int kFlowAngleCodes = 15;  // codes 1..15: ridge angle in 12-degree steps
inline constexpr int kMinFlowCell = 8;      // px; finer than a block says nothing new
inline constexpr int kMaxFlowCell = 1024;   // px; coarser grids are refused when parsed

// Ridge angles on a grid of square cells of `cell` px from the image's top-left corner.
// code 0: no usable flow there (background or incoherent); 1..15: angle in [0, pi).
struct FlowGrid {
  int cell = 16;
  int cols = 0;
  int rows = 0;
  std::array<std::uint8_t, kFlowCells> code{};
  // Ridge period codes of the same cells (PeriodCode; 0 none, always where `code` is 0).
  std::array<std::uint8_t, kFlowCells> period{};

  bool empty() const { return cols == 0 || rows == 0; }
  // Code of the cell holding (x, y) px; 0 outside the grid.
  int CodeAt(float x, float y) const {
    if (!(x >= 0) || !(y >= 0)) return 0;  // also refuses NaN
    const float fx = x / cell, fy = y / cell;
    if (fx >= cols || fy >= rows) return 0;
    return code[static_cast<int>(fy) * cols + static_cast<int>(fx)];
  }
  // Period code of the cell holding (x, y) px; 0 outside the grid.
  int PeriodAt(float x, float y) const {
    if (!(x >= 0) || !(y >= 0)) return 0;
    const float fx = x / cell, fy = y / cell;
    if (fx >= cols || fy >= rows) return 0;
    return period[static_cast<int>(fy) * cols + static_cast<int>(fx)];
  }
};

// Angle code of a ridge angle (rad, any value; taken modulo pi), and back (centre of the step).
int FlowCode(float angle);
float FlowAngle(int code);

// The grid for an image of width x height px: cells of `preferred_cell` px, made coarser (by
// whole blocks) until the grid fits kFlowCells. A cell gets the field's angle at its centre
// where the mask holds the print and the coherence reaches `min_coherence`. Empty (no columns)
// when no cell does: such a set has no flow to compare.
FlowGrid MakeFlowGrid(const OrientationField& field, const SegmentationMask& mask, int width,
                      int height, int preferred_cell, float min_coherence);

// Empty grid for an area of width x height px with the cell size MakeFlowGrid would choose.
FlowGrid EmptyFlowGrid(int width, int height, int preferred_cell);

}  // namespace fpengine
