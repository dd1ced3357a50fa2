#pragma once
// Stage 2: which blocks hold the print (foreground) and which are background.

#include "orientation_field.h"
#include "params.h"
#include "plane.h"

namespace fpengine {

struct SegmentationMask {
  int block = 8;
  int width = 0, height = 0;  // px of the working image the blocks cover
  BytePlane blocks;           // 1 foreground, 0 background, per block
  BytePlane textured;         // 1 where the grey level varies like a print (before the flow test)
  FloatPlane ridge_share;     // per block, the ridge pattern's share (0 where not measured)

  // Foreground at pixel (x, y); false outside the picture (its border is an edge of the print).
  bool At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return blocks.contains(x / block, y / block) && blocks.at(x / block, y / block) != 0;
  }
  // Foreground within `distance` px in every direction (tested at 8 points on the circle).
  bool Inside(float x, float y, float distance) const;
  int ForegroundBlocks() const;
};

// Foreground = blocks whose local grey deviation reaches a share of the print's typical
// deviation and whose ridge flow is coherent enough to follow; then holes closed, specks
// removed, the rim eroded.
SegmentationMask ComputeSegmentationMask(const FloatPlane& image, const OrientationField& field,
                                         const ExtractionParams& p);

}  // namespace fpengine
