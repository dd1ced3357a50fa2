#include "touch_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "float_image.h"
#include "parameters.h"
#include "rng.h"

namespace fpsynth {

using namespace params;

namespace {
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
}

Point TouchGeometry::ToMaster(double x, double y) const {
  // Undo the placement: move back, then rotate back about the sensor point.
  const double qx = x - output_centre.x - shift.x;
  const double qy = y - output_centre.y - shift.y;
  const double c = std::cos(rotation);
  const double s = std::sin(rotation);
  const Point m{anchor.x + c * qx + s * qy, anchor.y - s * qx + c * qy};
  // Skin: the outer ring is displaced by a rigid motion about the contact's centre.
  const double dx = m.x - skin_centre.x;
  const double dy = m.y - skin_centre.y;
  const double r = std::sqrt(dx * dx + dy * dy);
  const double weight = Smoothstep(inner_radius, inner_radius + transition, r);
  if (weight <= 0.0) return m;
  const double sc = std::cos(skin_rotation);
  const double ss = std::sin(skin_rotation);
  const double moved_x = sc * dx - ss * dy + skin_shift.x;
  const double moved_y = ss * dx + sc * dy + skin_shift.y;
  return {m.x + weight * (moved_x - dx), m.y + weight * (moved_y - dy)};
}

TouchGeometry DrawTouchGeometry(const ImpressionOptions& options, Point finger_centre,
                                Point finger_half_size, Point skin_centre, Rng& rng) {
  TouchGeometry g;
  g.output_centre = {options.width / 2.0, options.height / 2.0};
  g.anchor = {finger_centre.x, finger_centre.y - kFingerLift};
  g.rotation = rng.Normal(kRotationSigmaDegrees, options.max_rotation_degrees) * kRadiansPerDegree;
  g.shift = {rng.Normal(kTranslationSigma, options.max_translation_pixels),
             rng.Normal(kTranslationSigma, options.max_translation_pixels)};
  g.skin_centre = skin_centre;
  const double size = std::min(finger_half_size.x, finger_half_size.y);
  g.inner_radius = size * rng.Uniform(kDistortInnerMin, kDistortInnerMax);
  g.transition = size * rng.Uniform(kDistortTransitionMin, kDistortTransitionMax);
  const double strength = options.distortion;
  g.skin_rotation = strength * kRadiansPerDegree *
                    rng.Normal(kDistortRotationSigmaDegrees, kDistortRotationMaxDegrees);
  g.skin_shift = {strength * rng.Normal(kDistortShiftSigma, kDistortShiftMax),
                  strength * rng.Normal(kDistortShiftSigma, kDistortShiftMax)};
  return g;
}

}  // namespace fpsynth
