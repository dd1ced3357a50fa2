/*
 * Marks crease cells: the image is contrast-normalised, then lines in 12 directions are sampled at
 * each masked cell centre, those within 45 degrees of the ridge flow are skipped, and the cell is
 * set to 1 as soon as one line's mean exceeds the brightness threshold.
 */
#include "crease_map.h"

#include <cmath>
#include <vector>

#include "contrast_normalisation.h"

namespace fpengine {

BytePlane FindCreases(const FloatPlane& image, const OrientationField& field,
                      const SegmentationMask& mask, const ExtractionParams& p) {
  // Also empty when crease_cell is not positive, which the cell arithmetic below divides by.
  if (p.crease_length <= 0 || p.crease_cell <= 0) return BytePlane();
  // Mean 128 and deviation 32 in every window: a crease is as light in a dark area as in a
  // faint one.
  const FloatPlane normalised = NormaliseContrast(image, p.crease_window, p.crease_min_deviation);
  const int cell = p.crease_cell, w = normalised.width, h = normalised.height;
  // Rounded up so that edge strips get cells: 300 px in cells of 16 gives 19 columns.
  const int cw = (w + cell - 1) / cell, ch = (h + cell - 1) / cell;
  BytePlane out(cw, ch);
  constexpr int kDirections = 12;
  // An odd number of taps centred on the pixel: a length of 20 or of 21 both give half 10 and 21
  // taps.
  const int half = p.crease_length / 2, taps = 2 * half + 1;
  // Pixel offsets of each direction's line, and its reach in x and y.
  std::vector<int> dx(kDirections * taps), dy(dx.size());
  for (int d = 0; d < kDirections; ++d) {
    const float a = d * kPi / kDirections;
    for (int j = -half; j <= half; ++j) {
      dx[d * taps + j + half] = static_cast<int>(std::lround(j * std::cos(a)));
      dy[d * taps + j + half] = static_cast<int>(std::lround(j * std::sin(a)));
    }
  }
  const float threshold = 128.0f + 32.0f * p.crease_contrast;
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      const int x = cx * cell + cell / 2, y = cy * cell + cell / 2;
      if (x >= w || y >= h || !mask.At(x, y)) continue;
      const float flow = field.AngleAt(static_cast<float>(x), static_cast<float>(y));
      // Lines that fit whole skip the per-tap bounds test.
      const bool whole = x >= half && y >= half && x + half < w && y + half < h;
      for (int d = 0; d < kDirections; ++d) {
        float diff = std::fabs(d * kPi / kDirections - flow);
        if (diff > kPi / 2) diff = kPi - diff;
        if (diff < kPi / 4) continue;  // along the flow: a valley, not a crease
        const int* ox = &dx[d * taps];
        const int* oy = &dy[d * taps];
        float sum = 0;
        int n = 0;
        for (int j = 0; j < taps; ++j) {
          const int qx = x + ox[j], qy = y + oy[j];
          if (!whole && !normalised.contains(qx, qy)) continue;
          sum += normalised.values[static_cast<std::size_t>(qy) * w + qx];
          ++n;
        }
        // More than half the taps must land in the image. sum > threshold x n means a mean above
        // 128 + 32 x crease_contrast, e.g. 160 for a contrast of 1.
        if (n > half && sum > threshold * n) {
          out.at(cx, cy) = 1;
          break;
        }
      }
    }
  }
  return out;
}

}  // namespace fpengine
