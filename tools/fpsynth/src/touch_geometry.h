#pragma once
// Where a pixel of an impression comes from on the master: the finger's placement on the sensor
// (translation and rotation) and the skin's non-linear distortion after the model of Cappelli,
// Maio and Maltoni: inside the firm contact the skin does not move, an outer ring follows a small
// extra rotation and shift, and a transition region joins the two smoothly.

#include <fpsynth/fpsynth.h>

#include "finger_layout.h"

namespace fpsynth {

class Rng;

struct TouchGeometry {
  Point output_centre;    // impression point that shows `anchor`
  Point anchor;           // master point under the sensor's centre, before moving
  double rotation = 0.0;  // radians, finger on sensor
  Point shift;            // finger on sensor, pixels
  Point skin_centre;      // centre of the firm contact, master coordinates
  double inner_radius = 0.0;
  double transition = 0.0;
  double skin_rotation = 0.0;
  Point skin_shift;

  // Master coordinates of impression pixel (x, y). REQUIRES: Prepare() after the last change.
  Point ToMaster(double x, double y) const;
  void Prepare();

 private:
  double cos_rotation_ = 1.0, sin_rotation_ = 0.0;
  double cos_skin_ = 1.0, sin_skin_ = 0.0;
};

// Draws the placement and distortion of one touch. `finger_centre` and `finger_half_size` give
// the finger's extent on the master; `skin_centre` is the centre of the contact; `hardness`
// (0..1) widens the spread of every movement.
TouchGeometry DrawTouchGeometry(const ImpressionOptions& options, double hardness,
                                Point finger_centre, Point finger_half_size, Point skin_centre,
                                Rng& rng);

}  // namespace fpsynth
