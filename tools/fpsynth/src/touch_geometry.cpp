/*
 * Maps impression pixels back to master coordinates and draws the parameters of that mapping.
 * DrawTouchGeometry samples a placement, a rotation about an anchor lifted above the finger centre
 * plus a shift, and a skin motion, a rotation and shift of the ring around skin_centre. Each
 * spread widens with hardness, and the function ends by calling Prepare to cache sines and
 * cosines. ToMaster undoes the placement first, then blends in the ring motion with a smoothstep
 * weight over inner_radius .. inner_radius + transition.
 */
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
  const double c = cos_rotation_;
  const double s = sin_rotation_;
  // This rotates by -rotation, the transpose of the forward rotation. The pixel output_centre +
  // shift therefore lands exactly on anchor.
  const Point m{anchor.x + c * qx + s * qy, anchor.y - s * qx + c * qy};
  // Skin: the outer ring is displaced by a rigid motion about the contact's centre.
  const double dx = m.x - skin_centre.x;
  const double dy = m.y - skin_centre.y;
  const double r = std::sqrt(dx * dx + dy * dy);
  const double weight = Smoothstep(inner_radius, inner_radius + transition, r);
  // Points inside the firm contact are returned unmoved.
  if (weight <= 0.0) return m;
  const double sc = cos_skin_;
  const double ss = sin_skin_;
  const double moved_x = sc * dx - ss * dy + skin_shift.x;
  const double moved_y = ss * dx + sc * dy + skin_shift.y;
  // The point moves by weight times the ring's displacement. With weight 0.5, a skin shift of (4,
  // 0) and no skin rotation, it moves 2 pixels in x.
  return {m.x + weight * (moved_x - dx), m.y + weight * (moved_y - dy)};
}

// This must run after any change to rotation or skin_rotation, because ToMaster reads only these
// cached values.
void TouchGeometry::Prepare() {
  cos_rotation_ = std::cos(rotation);
  sin_rotation_ = std::sin(rotation);
  cos_skin_ = std::cos(skin_rotation);
  sin_skin_ = std::sin(skin_rotation);
}

TouchGeometry DrawTouchGeometry(const ImpressionOptions& options, double hardness,
                                Point finger_centre, Point finger_half_size, Point skin_centre,
                                Rng& rng) {
  const double h = hardness;
  TouchGeometry g;
  g.output_centre = {options.width / 2.0, options.height / 2.0};
  g.anchor = {finger_centre.x, finger_centre.y - kFingerLift};
  // At h = 1 the rotation sigma is 8 + 12 = 20 degrees. The draw is clamped to the caller's
  // maximum before it is converted to radians.
  g.rotation = rng.Normal(kRotationSigmaDegrees + h * kRotationHard, options.max_rotation_degrees) *
               kRadiansPerDegree;
  const double spread = kTranslationSigma + h * kTranslationHard;
  g.shift = {rng.Normal(spread, options.max_translation_pixels),
             rng.Normal(spread, options.max_translation_pixels)};
  g.skin_centre = skin_centre;
  // Both distortion radii scale with the smaller half-axis.
  const double size = std::min(finger_half_size.x, finger_half_size.y);
  g.inner_radius = size * rng.Uniform(kDistortInnerMin, kDistortInnerMax);
  g.transition = size * rng.Uniform(kDistortTransitionMin, kDistortTransitionMax);
  const double strength = options.distortion;
  // options.distortion scales only the skin motion. The draws happen at any strength, so the
  // random stream is consumed the same way even at 0.
  g.skin_rotation = strength * kRadiansPerDegree *
                    rng.Normal(kDistortRotationSigmaDegrees + h * kDistortRotationHard,
                               kDistortRotationMaxDegrees);
  const double stretch = kDistortShiftSigma + h * kDistortShiftHard;
  g.skin_shift = {strength * rng.Normal(stretch, kDistortShiftMax),
                  strength * rng.Normal(stretch, kDistortShiftMax)};
  g.Prepare();
  return g;
}

}  // namespace fpsynth
