#include "ridge_frequency.h"

#include <algorithm>
#include <cmath>

#include "nearest_int.h"

namespace fpengine {

RidgePeriod ComputeRidgePeriod(const FloatPlane& image, const OrientationField& field,
                               const SegmentationMask& mask, const ExtractionParams& p) {
  const int c = p.freq_block;
  const int cw = (image.width + c - 1) / c, ch = (image.height + c - 1) / c;
  FloatPlane measured(cw, ch, 0.0f);  // 0 = no measure
  const int len = p.freq_profile_length, half_w = p.freq_profile_width / 2;
  std::vector<float> profile(len);
  std::vector<float> found;
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      const float x0 = cx * c + c / 2.0f, y0 = cy * c + c / 2.0f;
      if (!mask.At(static_cast<int>(x0), static_cast<int>(y0))) continue;
      const float theta = field.AngleAt(x0, y0);
      const float tx = std::cos(theta), ty = std::sin(theta);  // along the ridge
      const float nx = -ty, ny = tx;                           // across
      for (int k = 0; k < len; ++k) {
        const float s = k - len / 2.0f;
        float sum = 0;
        for (int j = -half_w; j <= half_w; ++j) {
          sum += image.clamped(NearestInt(x0 + s * nx + j * tx), NearestInt(y0 + s * ny + j * ty));
        }
        profile[k] = sum;
      }
      // Minima of the lightly smoothed profile are ridge centres (ridges are dark).
      std::vector<int> minima;
      float lo = profile[0], hi = profile[0];
      for (float v : profile)
        lo = std::min(lo, v), hi = std::max(hi, v);
      const float depth = 0.1f * (hi - lo);
      for (int k = 2; k < len - 2; ++k) {
        const float v = profile[k];
        if (v < profile[k - 1] && v <= profile[k + 1] && v < profile[k - 2] &&
            v <= profile[k + 2]) {
          // A real ridge rises by a visible amount on both sides within half a period.
          float left = v, right = v;
          for (int j = std::max(0, k - 5); j < k; ++j)
            left = std::max(left, profile[j]);
          for (int j = k + 1; j <= std::min(len - 1, k + 5); ++j)
            right = std::max(right, profile[j]);
          if (left - v > depth && right - v > depth) minima.push_back(k);
        }
      }
      if (minima.size() < 2) continue;
      const float period = static_cast<float>(minima.back() - minima.front()) / (minima.size() - 1);
      if (period >= p.min_period && period <= p.max_period) {
        measured.at(cx, cy) = period;
        found.push_back(period);
      }
    }
  }
  RidgePeriod out;
  out.block = c;
  if (!found.empty()) {
    std::nth_element(found.begin(), found.begin() + found.size() / 2, found.end());
    out.median = found[found.size() / 2];
  } else {
    out.median = p.default_period;
  }
  // Fill the cells without a measure with the weighted mean of measured neighbours (smoothing
  // of measured and weights separately), falling back to the median.
  FloatPlane weight(cw, ch), value(cw, ch);
  for (std::size_t i = 0; i < measured.values.size(); ++i) {
    weight.values[i] = measured.values[i] > 0 ? 1.0f : 0.0f;
    value.values[i] = measured.values[i];
  }
  weight = SmoothBlocks(weight, p.freq_smooth_sigma);
  value = SmoothBlocks(value, p.freq_smooth_sigma);
  out.period = FloatPlane(cw, ch);
  for (std::size_t i = 0; i < out.period.values.size(); ++i) {
    const float w = weight.values[i];
    float v = w > 0.05f ? value.values[i] / w : out.median;
    if (w > 0.05f && w < 0.3f) {  // sparse support: lean toward the median
      const float t = (w - 0.05f) / 0.25f;
      v = t * v + (1 - t) * out.median;
    }
    out.period.values[i] = std::clamp(v, p.min_period, p.max_period);
  }
  return out;
}

}  // namespace fpengine
