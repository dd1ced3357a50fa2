/*
 * Measures the local ridge period on a grid of freq_block cells. For each cell whose centre is
 * inside the mask, it samples a grey profile along the normal to the ridge, summing each sample
 * over a short run along the ridge. It then takes the mean spacing of the profile's deep minima.
 * The accepted measures give the print's median, and Gaussian smoothing of the measures and of a
 * presence weight fills every cell, leaning toward the median where support is thin. SampleFour
 * computes whole groups of four profile samples with SSE and leaves the rest to the scalar loop.
 */
#include "ridge_frequency.h"

#include <algorithm>
#include <cmath>

#include "nearest_int.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fpengine {

namespace {

// The profile's samples for k = 0, 1, ... four at a time (positions and rounding in lanes, each
// k's sum along the ridge in the plain order); returns the first k not sampled.
int SampleFour(const FloatPlane& image, int len, int half_w, float x0, float y0, float tx, float ty,
               float* profile) {
#if defined(__SSE2__)
  const float nx = -ty, ny = tx;
  const __m128 half = _mm_set1_ps(0.5f), minus_half = _mm_set1_ps(-0.5f);
  // Truncates, then corrects: the compare masks are -1 as integers. Subtracting `up` adds 1 when
  // the remainder is >= 0.5, and adding `down` subtracts 1 when it is <= -0.5. Halves therefore
  // round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
  auto nearest = [&](__m128 v) {  // NearestInt in lanes
    const __m128i i = _mm_cvttps_epi32(v);
    const __m128 rest = _mm_sub_ps(v, _mm_cvtepi32_ps(i));
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(rest, half));
    const __m128i down = _mm_castps_si128(_mm_cmple_ps(rest, minus_half));
    return _mm_add_epi32(_mm_sub_epi32(i, up), down);
  };
  int k = 0;
  // Returns the first k left over, so the caller's scalar loop computes the final len % 4 samples,
  // or all of them without SSE.
  for (; k + 4 <= len; k += 4) {
    // Positions are centred on the cell: s = k - len / 2, so len 32 runs s from -16 to 15 px along
    // the normal.
    const __m128 s = _mm_sub_ps(_mm_cvtepi32_ps(_mm_setr_epi32(k, k + 1, k + 2, k + 3)),
                                _mm_set1_ps(len / 2.0f));
    const __m128 ax = _mm_add_ps(_mm_set1_ps(x0), _mm_mul_ps(s, _mm_set1_ps(nx)));
    const __m128 ay = _mm_add_ps(_mm_set1_ps(y0), _mm_mul_ps(s, _mm_set1_ps(ny)));
    float sum[4] = {0, 0, 0, 0};
    for (int j = -half_w; j <= half_w; ++j) {
      alignas(16) int xs[4], ys[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(xs), nearest(_mm_add_ps(ax, _mm_set1_ps(j * tx))));
      _mm_store_si128(reinterpret_cast<__m128i*>(ys), nearest(_mm_add_ps(ay, _mm_set1_ps(j * ty))));
      for (int l = 0; l < 4; ++l)
        sum[l] += image.clamped(xs[l], ys[l]);
    }
    for (int l = 0; l < 4; ++l)
      profile[k + l] = sum[l];
  }
  return k;
#else
  (void)image, (void)len, (void)half_w, (void)x0, (void)y0, (void)tx, (void)ty, (void)profile;
  return 0;
#endif
}

}  // namespace

RidgePeriod ComputeRidgePeriod(const FloatPlane& image, const OrientationField& field,
                               const SegmentationMask& mask, const ExtractionParams& p, bool wide) {
  const int c = p.freq_block;
  const int cw = (image.width + c - 1) / c, ch = (image.height + c - 1) / c;
  FloatPlane measured(cw, ch, 0.0f);  // 0 = no measure
  const int len = p.freq_profile_length, half_w = p.freq_profile_width / 2;
  std::vector<float> profile(len);
  std::vector<float> found;
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      const float x0 = cx * c + c / 2.0f, y0 = cy * c + c / 2.0f;
      // The mask is tested at the centre pixel; cells outside keep 0, meaning no measure.
      if (!mask.At(static_cast<int>(x0), static_cast<int>(y0))) continue;
      const float theta = field.AngleAt(x0, y0);
      const float tx = std::cos(theta), ty = std::sin(theta);  // along the ridge
      const float nx = -ty, ny = tx;                           // across
      const int sampled = wide ? SampleFour(image, len, half_w, x0, y0, tx, ty, profile.data()) : 0;
      for (int k = sampled; k < len; ++k) {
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
      // The depth is 10% of the profile's range. A flat profile gives 0, and then any strict rise
      // counts.
      const float depth = 0.1f * (hi - lo);
      for (int k = 2; k < len - 2; ++k) {
        const float v = profile[k];
        // The test is strict on the left and non-strict on the right, so a bottom of two equal
        // samples counts once, at its left sample. k stays two samples from each end.
        if (v < profile[k - 1] && v <= profile[k + 1] && v < profile[k - 2] &&
            v <= profile[k + 2]) {
          // A real ridge rises by a visible amount on both sides within half a period.
          float left = v, right = v;
          // Looks five samples, at 1 px spacing, to each side.
          for (int j = std::max(0, k - 5); j < k; ++j)
            left = std::max(left, profile[j]);
          for (int j = k + 1; j <= std::min(len - 1, k + 5); ++j)
            right = std::max(right, profile[j]);
          if (left - v > depth && right - v > depth) minima.push_back(k);
        }
      }
      if (minima.size() < 2) continue;
      // The period is (last - first) / (count - 1). For example, minima at 3, 12, 21 and 29 give
      // 26 / 3, about 8.67 px.
      const float period = static_cast<float>(minima.back() - minima.front()) / (minima.size() - 1);
      // A period out of range leaves the cell unmeasured.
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
    // With no accepted measure, the median is default_period.
    out.median = p.default_period;
  }
  // Fill the cells without a measure with the weighted mean of measured neighbours (smoothing
  // of measured and weights separately), falling back to the median.
  FloatPlane weight(cw, ch), value(cw, ch);
  for (std::size_t i = 0; i < measured.values.size(); ++i) {
    // Measured cells weigh 1. After smoothing, value / weight is a Gaussian average over measured
    // cells only.
    weight.values[i] = measured.values[i] > 0 ? 1.0f : 0.0f;
    value.values[i] = measured.values[i];
  }
  weight = SmoothBlocks(weight, p.freq_smooth_sigma);
  value = SmoothBlocks(value, p.freq_smooth_sigma);
  out.period = FloatPlane(cw, ch);
  for (std::size_t i = 0; i < out.period.values.size(); ++i) {
    const float w = weight.values[i];
    // A weight of 0.05 or less takes the median.
    float v = w > 0.05f ? value.values[i] / w : out.median;
    if (w > 0.05f && w < 0.3f) {  // sparse support: lean toward the median
      // The blend is linear: w 0.05 gives the median, w 0.3 gives the measure, and w 0.175 (t =
      // 0.5) gives half of each.
      const float t = (w - 0.05f) / 0.25f;
      v = t * v + (1 - t) * out.median;
    }
    out.period.values[i] = std::clamp(v, p.min_period, p.max_period);
  }
  return out;
}

}  // namespace fpengine
