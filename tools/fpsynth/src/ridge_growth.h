#pragma once
// Ridges grown from noise: the field starts as scattered random spots and is filtered again and
// again with a Gabor filter tuned to the local ridge direction and period, saturating after each
// pass. Ridges spread from the spots, meet, and settle into a binary-like pattern whose
// imperfections are the minutiae.

#include "finger_layout.h"
#include "float_image.h"

namespace fpsynth {

class Rng;

// Local ridge period in pixels over the master canvas.
FloatImage DrawPeriodMap(const FingerLayout& layout, Rng& rng);

// The ridge field over the master canvas: about -1 on ridges, +1 in valleys, 0 far outside the
// finger.
FloatImage GrowRidges(const FingerLayout& layout, const FloatImage& period, Rng& rng);

}  // namespace fpsynth
