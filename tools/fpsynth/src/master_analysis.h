#pragma once
// What an impression needs to know about a master picture: the smoothed ridge field and where the
// finger is (found from the ridges themselves, so any master picture will do).

#include "finger_layout.h"
#include "float_image.h"

namespace fpsynth {

struct MasterAnalysis {
  FloatImage ridges;      // -1 on ridges .. +1 in valleys and outside, slightly smoothed
  FloatImage foreground;  // 0 .. 1, soft-edged finger area
  Point centre;           // centroid of the finger area
  Point half_size;        // half the finger area's width and height
  bool has_finger = false;
};

MasterAnalysis AnalyseMaster(const imageio::GreyImage& master);

}  // namespace fpsynth
