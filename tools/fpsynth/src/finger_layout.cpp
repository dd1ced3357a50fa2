/*
 * Builds the geometry of one synthetic fingertip: a random outline made of two half-ellipses
 * joined by a straight-sided band, plus the cores and deltas that set ridge flow for its class.
 * DrawLayout draws the outline first, then places the singular points relative to a core point at
 * a fixed share of the finger's height below its tip. The order of draws from the Rng decides
 * which random number each value receives, so reordering calls changes every layout for a given
 * seed. Orientation then reads only the finished layout's fields.
 */
#include "finger_layout.h"

#include <cmath>
#include <numbers>

#include "parameters.h"
#include "rng.h"

namespace fpsynth {

using namespace params;

// Returns 1 on the outline. The horizontal scale is picked by the side of the centre the point
// lies on; inside the band ny stays 0, so only the horizontal term counts and the band's sides are
// straight. Example: half_width_left 100, a point 50 left of centre within the band gives 0.5.
double FingerShape::Radius(double x, double y) const {
  const double dx = x - centre.x;
  const double half_width = dx < 0 ? half_width_left : half_width_right;
  const double nx = dx / half_width;
  const double band_top = centre.y - band_height / 2;
  const double band_bottom = centre.y + band_height / 2;
  double ny = 0.0;
  if (y < band_top) {
    ny = (band_top - y) / top_height;
  } else if (y > band_bottom) {
    ny = (y - band_bottom) / bottom_height;
  }
  return std::sqrt(nx * nx + ny * ny);
}

double FingerLayout::Orientation(double x, double y) const {
  constexpr double kPi = std::numbers::pi;
  double angle = 0.0;
  if (finger_class == FingerClass::kArch) {
    // Ridges are the level lines of f = y + bump(x) * falloff(y); the direction is normal to
    // f's gradient.
    const double u = (x - arch_top.x) / arch_width;
    const double bump = arch_bump * std::exp(-0.5 * u * u);
    const double v = (y - arch_top.y) / kArchFalloff;
    const double falloff = std::exp(-0.5 * v * v);
    const double fx = -bump * u / arch_width * falloff;
    const double fy = 1.0 - bump * falloff * v / kArchFalloff;
    // atan2(-fx, fy) is the direction of the vector (fy, -fx), which is perpendicular to the
    // gradient. Far from the bump fx tends to 0 and fy to 1, giving angle 0, flat ridges.
    angle = std::atan2(-fx, fy);
  } else {
    // Each core adds its polar angle and each delta subtracts its own; halving afterwards means a
    // full turn around a core rotates the ridge direction by pi, and around a delta by -pi.
    for (const Point& c : cores)
      angle += std::atan2(y - c.y, x - c.x);
    for (const Point& d : deltas)
      angle -= std::atan2(y - d.y, x - d.x);
    angle *= 0.5;
  }
  // fmod keeps the sign of its first argument, so negative angles land in (-pi, 0] and the next
  // line lifts them into 0 .. pi; for example -0.3 becomes pi - 0.3.
  angle = std::fmod(angle, kPi);
  if (angle < 0) angle += kPi;
  return angle;
}

namespace {

FingerShape DrawShape(Rng& rng) {
  FingerShape shape;
  shape.half_width_left = rng.Uniform(kHalfWidthMin, kHalfWidthMax);
  // The right half-width stays within 8% of the left, giving a mildly asymmetric finger.
  shape.half_width_right = shape.half_width_left * rng.Uniform(0.92, 1.08);
  shape.top_height = rng.Uniform(kTopHeightMin, kTopHeightMax);
  shape.band_height = rng.Uniform(kBandHeightMin, kBandHeightMax);
  shape.bottom_height = rng.Uniform(kBottomHeightMin, kBottomHeightMax);
  const double total = shape.top_height + shape.band_height + shape.bottom_height;
  // Keep the finger inside the canvas with a margin; the tip a little above the middle.
  const double top =
      (kMasterHeight - total) / 2 - 10.0 + rng.Normal(kShapeCentreJitter, kShapeCentreJitter);
  // Adding half the width difference puts the outline's middle, not the band centre, at the canvas
  // middle plus jitter: the left edge is centre.x - half_width_left and the right edge is centre.x
  // + half_width_right.
  shape.centre.x = kMasterWidth / 2.0 + rng.Normal(kShapeCentreJitter, kShapeCentreJitter) +
                   (shape.half_width_left - shape.half_width_right) / 2;
  // Placing the band centre at top + top_height + band_height / 2 makes Top() return exactly the
  // drawn top.
  shape.centre.y = top + shape.top_height + shape.band_height / 2;
  return shape;
}

}  // namespace

FingerLayout DrawLayout(FingerClass finger_class, Rng& rng) {
  FingerLayout layout;
  layout.finger_class = finger_class;
  layout.shape = DrawShape(rng);
  const FingerShape& s = layout.shape;
  const double height = s.Bottom() - s.Top();
  const Point core{
      s.centre.x + rng.Normal(kCoreJitterX, 2 * kCoreJitterX),
      s.Top() + kCoreDepthFromTop * height + rng.Normal(kCoreJitterY, 2 * kCoreJitterY)};
  switch (finger_class) {
    case FingerClass::kArch:
      // y grows downwards, so the arch's peak sits between 0 and 40 pixels below the core point.
      layout.arch_top = {core.x, core.y + rng.Uniform(0.0, 40.0)};
      layout.arch_bump = rng.Uniform(kArchBumpMin, kArchBumpMax);
      layout.arch_width = rng.Uniform(kArchWidthMin, kArchWidthMax);
      break;
    case FingerClass::kTentedArch:
      layout.cores.push_back(core);
      layout.deltas.push_back({core.x + rng.Uniform(-kTentDeltaDxMax, kTentDeltaDxMax),
                               core.y + rng.Uniform(kTentDeltaDyMin, kTentDeltaDyMax)});
      break;
    case FingerClass::kLeftLoop:
    case FingerClass::kRightLoop: {
      // A left loop's ridges enter and leave on the left; its delta lies to the right.
      const double side = finger_class == FingerClass::kLeftLoop ? 1.0 : -1.0;
      // The pair is centred: the core moves to the loop's open side.
      const Point shifted{core.x - side * kLoopCoreShift, core.y};
      layout.cores.push_back(shifted);
      layout.deltas.push_back({shifted.x + side * rng.Uniform(kLoopDeltaDxMin, kLoopDeltaDxMax),
                               shifted.y + rng.Uniform(kLoopDeltaDyMin, kLoopDeltaDyMax)});
      break;
    }
    case FingerClass::kWhorl: {
      // The two whorl cores sit symmetrically about the core point, gap apart, along a random tilt
      // in 0 .. pi; the two deltas are mirrored left and right of it, each with its own
      // independent offsets.
      const double gap = rng.Uniform(kWhorlCoreGapMin, kWhorlCoreGapMax);
      const double tilt = rng.Uniform(0.0, std::numbers::pi);
      layout.cores.push_back(
          {core.x + gap / 2 * std::cos(tilt), core.y + gap / 2 * std::sin(tilt)});
      layout.cores.push_back(
          {core.x - gap / 2 * std::cos(tilt), core.y - gap / 2 * std::sin(tilt)});
      layout.deltas.push_back({core.x - rng.Uniform(kWhorlDeltaDxMin, kWhorlDeltaDxMax),
                               core.y + rng.Uniform(kWhorlDeltaDyMin, kWhorlDeltaDyMax)});
      layout.deltas.push_back({core.x + rng.Uniform(kWhorlDeltaDxMin, kWhorlDeltaDxMax),
                               core.y + rng.Uniform(kWhorlDeltaDyMin, kWhorlDeltaDyMax)});
      break;
    }
  }
  return layout;
}

}  // namespace fpsynth
