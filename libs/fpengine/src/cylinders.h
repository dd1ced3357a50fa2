#pragma once
// Local descriptors: one bit-coded cylinder per minutia (Minutia Cylinder-Code).
//
// A cylinder is a disc of p.radius around the minutia, turned with its direction, cut into
// kCellsPerSide x kCellsPerSide cells and kDirectionBins bins of relative direction. A bit is
// set where neighbouring minutiae with that relative direction lie near the cell. A cell is
// valid inside the disc and near the print (the minutiae's convex hull grown by a margin).

#include <array>
#include <cstdint>
#include <vector>

#include "minutia.h"
#include "params.h"

namespace fpengine {

inline constexpr int kCellsPerSide = 8;  // 64 cells: one 64-bit word a direction bin (16
                                         // was measured too: EER -0.35 points, sets 3.6x larger)
inline constexpr int kCellWords = kCellsPerSide * kCellsPerSide / 64;
inline constexpr int kDirectionBins = 6;  // 60 degrees a bin

struct Cylinder {
  std::array<std::uint64_t, kCellWords> valid{};  // one bit a cell; none: unusable
  std::array<std::array<std::uint64_t, kCellWords>, kDirectionBins> bits{};
  bool usable() const {
    for (std::uint64_t w : valid) {
      if (w) return true;
    }
    return false;
  }
};

// Cells whose centre lies in the disc.
int CellsInDisc();
// Those cells' bits (the valid cells of a cylinder that lies wholly over the print).
std::uint64_t DiscCells();

std::vector<Cylinder> ComputeCylinders(const Minutiae& minutiae, const CylinderParams& p);

// Similarity of two cylinders in [0, 1]; 0 when they share fewer than `min_common` valid
// cells or either is unusable.
float CylinderSimilarity(const Cylinder& a, const Cylinder& b, int min_common);

}  // namespace fpengine
