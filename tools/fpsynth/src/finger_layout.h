#pragma once
// The layout of one master finger: where the fingertip is, where its singular points are, and
// from those the ridge orientation at any point (the zero-pole model of Sherlock and Monro; a
// bump model for plain arches, which have no singular points).

#include <vector>

#include <fpsynth/fpsynth.h>

namespace fpsynth {

class Rng;

struct Point {
  double x = 0.0;
  double y = 0.0;
};

struct FingerShape {
  Point centre;  // middle of the central band
  double half_width_left = 0.0;
  double half_width_right = 0.0;
  double top_height = 0.0;  // half-ellipse above the band
  double band_height = 0.0;
  double bottom_height = 0.0;  // half-ellipse below the band

  // Signed distance-like measure: <= 1 inside, growing outwards (elliptic radius).
  double Radius(double x, double y) const;
  double Top() const { return centre.y - band_height / 2 - top_height; }
  double Bottom() const { return centre.y + band_height / 2 + bottom_height; }
};

struct FingerLayout {
  FingerClass finger_class = FingerClass::kArch;
  FingerShape shape;
  std::vector<Point> cores;
  std::vector<Point> deltas;
  // Plain arch only.
  Point arch_top;
  double arch_bump = 0.0;
  double arch_width = 0.0;

  // Ridge direction in radians, 0 .. pi, image axes (y down).
  double Orientation(double x, double y) const;
};

FingerLayout DrawLayout(FingerClass finger_class, Rng& rng);

}  // namespace fpsynth
