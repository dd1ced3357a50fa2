#pragma once
// Stage 7: one-pixel-wide ridge lines.

#include "plane.h"

namespace fpengine {

// Neighbour code of (x, y): bit 0 = north, then clockwise (NE, E, SE, S, SW, W, NW).
int NeighbourCode(const BytePlane& plane, int x, int y);
// Number of 8-connected groups among the set neighbours of a code (0..4).
int NeighbourGroups(int code);

// Removes ridge specks and fills valley specks smaller than `min_area` pixels (noise that
// would become spurs and lakes), then thins to 8-connected one-pixel lines that keep the
// topology. `fast` finds the specks from runs of a row and thins 64 pixels at a time (the
// same result; false: pixel by pixel, kept as the reference).
BytePlane ComputeRidgeSkeleton(const BytePlane& ridges, int min_area, bool fast = true);

}  // namespace fpengine
