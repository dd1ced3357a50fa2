/*
 * Enhances a grey fingerprint picture with a two-pass oriented filter, then measures the result,
 * thresholds it and binarises it. EnhanceRidges pads the picture by repeating its edge pixels and
 * builds tap tables: one per orientation bin for the along pass, and one per orientation and
 * period bin for the across pass. It picks a table for each 4x4 cell and runs the along pass into
 * a padded plane, which the across pass then reads to write the unpadded output. RidgeStrength
 * sums |response| per mask block and divides by the median inside the mask. KeepStrongRidges
 * clears mask blocks below a floor, and BinariseRidges marks negative responses inside the mask.
 * KeepStrongRidges indexes the strength plane and the mask blocks by the same position, so both
 * must share one block grid.
 */
#include "ridge_enhancement.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fpengine {
namespace {

constexpr float kPeriodStep = 0.5f;  // px between precomputed across-ridge kernels

// One filter tap: a flat offset from the centre pixel (dy * pw + dx) and a weight. Because the
// padded row stride pw is fixed, one table serves every pixel.
struct Tap {
  int offset;  // in the padded plane
  float weight;
};

// out[l] = sum over the taps of weight * base[offset + l], l = 0..3, each lane summed in the
// order of the taps (the floats of four one-pixel sums).
inline void FilterFour(const Tap* t, int taps, const float* base, float* out) {
#if defined(__SSE2__)
  // Each tap's weight is broadcast over four consecutive pixels, and the lanes add in tap order,
  // like the scalar loop below.
  __m128 sum = _mm_setzero_ps();
  for (int j = 0; j < taps; ++j)
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(t[j].weight), _mm_loadu_ps(base + t[j].offset)));
  _mm_storeu_ps(out, sum);
#else
  for (int l = 0; l < 4; ++l) {
    float sum = 0;
    for (int j = 0; j < taps; ++j)
      sum += t[j].weight * base[t[j].offset + l];
    out[l] = sum;
  }
#endif
}

}  // namespace

FloatPlane EnhanceRidges(const FloatPlane& image, const OrientationField& field,
                         const RidgePeriod& period, const SegmentationMask& mask,
                         const ExtractionParams& p, bool wide) {
  const int w = image.width, h = image.height;
  // Returns before any row is read, since the padding reads in[0] and in[w - 1].
  if (w == 0 || h == 0) return FloatPlane(w, h);
  const int along_half = p.along_taps / 2;
  // The margin is the farthest reach of any tap plus one. Along taps reach lround(along_half *
  // along_step) px, and across taps at most across_half_taps px. For example, along_taps 7 and
  // step 1.5 reach ceil(4.5) = 5, so across_half_taps 6 gives a margin of 7.
  const int margin =
      std::max(static_cast<int>(std::ceil(along_half * p.along_step)), p.across_half_taps) + 1;
  const int pw = w + 2 * margin, ph = h + 2 * margin;
  auto padded_index = [&](int x, int y) { return (y + margin) * pw + (x + margin); };

  FloatPlane src(pw, ph);  // the picture, its edge pixels repeated into the margin
  for (int y = 0; y < ph; ++y) {
    // Rows above and below the picture repeat its first and last rows.
    const float* in = &image.values[static_cast<std::size_t>(std::clamp(y - margin, 0, h - 1)) * w];
    float* row = &src.values[static_cast<std::size_t>(y) * pw];
    std::fill(row, row + margin, in[0]);
    std::copy(in, in + w, row + margin);
    std::fill(row + margin + w, row + pw, in[w - 1]);
  }

  const int bins = p.orientation_bins;
  const int period_bins =
      static_cast<int>(std::lround((p.max_period - p.min_period) / kPeriodStep)) + 1;
  const int across_n = 2 * p.across_half_taps + 1;
  std::vector<Tap> along(static_cast<std::size_t>(bins) * p.along_taps);
  std::vector<Tap> across(static_cast<std::size_t>(bins) * period_bins * across_n);
  for (int b = 0; b < bins; ++b) {
    // Bin b stands for the ridge angle b * pi / bins. (tx, ty) runs along the ridge, and the
    // across taps step along its normal (-ty, tx).
    const float a = b * kPi / bins;
    const float tx = std::cos(a), ty = std::sin(a);
    float sum = 0;
    for (int j = -along_half; j <= along_half; ++j) {
      const int dx = static_cast<int>(std::lround(j * p.along_step * tx));
      const int dy = static_cast<int>(std::lround(j * p.along_step * ty));
      const float d = j * p.along_step;
      const float wgt = std::exp(-0.5f * d * d / (p.along_sigma * p.along_sigma));
      along[b * p.along_taps + j + along_half] = {dy * pw + dx, wgt};
      sum += wgt;
    }
    // With the weights summing to 1, pass 1 leaves a flat grey region unchanged.
    for (int j = 0; j < p.along_taps; ++j)
      along[b * p.along_taps + j].weight /= sum;
    for (int q = 0; q < period_bins; ++q) {
      // Each period bin q has its own kernel, and the envelope's sigma grows with the period T.
      // For example, periods 3..15 give lround(12 / 0.5) + 1 = 25 bins.
      const float T = p.min_period + q * kPeriodStep;
      const float sigma = p.across_sigma_periods * T;
      Tap* k = &across[(static_cast<std::size_t>(b) * period_bins + q) * across_n];
      float gsum = 0, esum = 0, norm = 0;
      std::vector<float> env(across_n);
      for (int j = -p.across_half_taps; j <= p.across_half_taps; ++j) {
        const int dx = static_cast<int>(std::lround(-j * ty));
        const int dy = static_cast<int>(std::lround(j * tx));
        const float e = std::exp(-0.5f * j * j / (sigma * sigma));
        // An even Gabor tap is the Gaussian envelope times a cosine of period T.
        const float g = e * std::cos(2 * kPi * j / T);
        k[j + p.across_half_taps] = {dy * pw + dx, g};
        env[j + p.across_half_taps] = e;
        gsum += g;
        esum += e;
      }
      for (int j = 0; j < across_n; ++j) {  // no response to flat grey
        // Subtracting gsum / esum times the envelope makes the weights sum to zero: gsum - (gsum /
        // esum) * esum = 0. The next loop scales the absolute weights to sum to 1, so responses
        // are comparable across periods.
        k[j].weight -= gsum / esum * env[j];
        norm += std::abs(k[j].weight);
      }
      for (int j = 0; j < across_n; ++j)
        k[j].weight /= norm;
    }
  }

  // Orientation bin, period bin and whether the result is needed, per 4x4 cell (the fields
  // are smooth at that scale).
  constexpr int kCellShift = 2;
  constexpr int kCell = 1 << kCellShift;
  const int cw = (w + kCell - 1) / kCell, ch = (h + kCell - 1) / kCell;
  Plane<int> across_of(cw, ch), along_of(cw, ch);
  BytePlane needed(cw, ch), inside(cw, ch);
  const int mb = mask.block;
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      const float px = x * kCell + kCell / 2.0f, py = y * kCell + kCell / 2.0f;
      // The angle is rounded to the nearest bin and taken modulo bins, so an angle near pi wraps
      // to bin 0. For example, with 16 bins, 0.98 pi gives lround(15.68) = 16, which becomes 0.
      const int b = static_cast<int>(std::lround(field.AngleAt(px, py) / kPi * bins)) % bins;
      // A period outside min_period..max_period uses the nearest end kernel.
      const int q = std::clamp(
          static_cast<int>(
              std::lround((period.At(static_cast<int>(px), static_cast<int>(py)) - p.min_period) /
                          kPeriodStep)),
          0, period_bins - 1);
      // Offsets into the along and across tables are stored, so the filter loops point straight at
      // their taps.
      along_of.at(x, y) = b * p.along_taps;
      across_of.at(x, y) = (b * period_bins + q) * across_n;
      // A cell is needed when its mask block or any of the eight neighbouring blocks is inside the
      // mask. Pass 2's across taps read pass 1 results outside the masked blocks, and contains()
      // guards the grid's edges.
      const int bx = x * kCell / mb, by = y * kCell / mb;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy) {
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          near = mask.blocks.contains(bx + dx, by + dy) && mask.blocks.at(bx + dx, by + dy);
        }
      }
      needed.at(x, y) = near;
    }
  }

  // Starts as a copy of src, so the margin and every unfiltered cell hold the replicated picture
  // wherever pass 2's taps land.
  FloatPlane smoothed = src;  // pass 1 result in the padded frame
  // The four pixels of a cell row share their taps: with `wide` they are filtered together.
  const bool wide_across = wide && mb % kCell == 0;
  for (int y = 0; y < h; ++y) {
    const int cy = y >> kCellShift;
    for (int cx = 0; cx < cw; ++cx) {
      if (!needed.at(cx, cy)) continue;
      const Tap* t = &along[along_of.at(cx, cy)];
      const int x0 = cx * kCell, x1 = std::min(w, x0 + kCell);
      // Only full cells take the four-pixel path; a partial cell at the right edge is filtered
      // pixel by pixel.
      if (wide && x1 - x0 == kCell) {
        FilterFour(t, p.along_taps, &src.values[padded_index(x0, y)],
                   &smoothed.values[padded_index(x0, y)]);
        continue;
      }
      for (int x = x0; x < x1; ++x) {
        const float* base = &src.values[padded_index(x, y)];
        float sum = 0;
        for (int j = 0; j < p.along_taps; ++j)
          sum += t[j].weight * base[t[j].offset];
        smoothed.values[padded_index(x, y)] = sum;
      }
    }
  }
  // Starts at zero, so pixels in blocks outside the mask stay 0.
  FloatPlane out(w, h, 0.0f);
  for (int y = 0; y < h; ++y) {
    const int cy = y >> kCellShift;
    const std::uint8_t* mask_row =
        &mask.blocks.values[static_cast<std::size_t>(y / mb) * mask.blocks.width];
    for (int cx = 0; cx < cw; ++cx) {
      const int x0 = cx * kCell, x1 = std::min(w, x0 + kCell);
      const Tap* k = &across[across_of.at(cx, cy)];
      if (wide_across && x1 - x0 == kCell) {
        // Pass 2 skips by the pixel's own mask block, not by the cell's needed flag.
        if (!mask_row[x0 / mb]) continue;
        FilterFour(k, across_n, &smoothed.values[padded_index(x0, y)], &out.at(x0, y));
        continue;
      }
      for (int x = x0; x < x1; ++x) {
        if (!mask_row[x / mb]) continue;
        const float* base = &smoothed.values[padded_index(x, y)];
        float sum = 0;
        for (int j = 0; j < across_n; ++j)
          sum += k[j].weight * base[k[j].offset];
        out.at(x, y) = sum;
      }
    }
  }
  return out;
}

FloatPlane RidgeStrength(const FloatPlane& enhanced, const SegmentationMask& mask) {
  const int b = mask.block;
  FloatPlane strength(mask.blocks.width, mask.blocks.height, 0.0f);
  for (int y = 0; y < enhanced.height; ++y) {
    const float* row = &enhanced.values[static_cast<std::size_t>(y) * enhanced.width];
    float* sums = &strength.values[static_cast<std::size_t>(y / b) * strength.width];
    for (int x0 = 0; x0 < enhanced.width; x0 += b) {
      // Each entry gathers the |response| of all b rows of its block row, because strength starts
      // at 0. These are sums, not means, and the division by the median sets the common scale.
      // Blocks cut by the picture's edge hold fewer pixels.
      float sum = sums[x0 / b];  // added to in the same order as pixel by pixel
      for (int x = x0; x < std::min(enhanced.width, x0 + b); ++x)
        sum += std::fabs(row[x]);
      sums[x0 / b] = sum;
    }
  }
  std::vector<float> inside;
  for (std::size_t i = 0; i < strength.values.size(); ++i) {
    if (mask.blocks.values[i]) inside.push_back(strength.values[i]);
  }
  if (inside.empty()) return FloatPlane(strength.width, strength.height, 0.0f);
  // nth_element puts the upper median at index size / 2. For example, of 4 values it is the third
  // smallest.
  std::nth_element(inside.begin(), inside.begin() + inside.size() / 2, inside.end());
  const float median = inside[inside.size() / 2];
  for (std::size_t i = 0; i < strength.values.size(); ++i) {
    // A zero median sets every block to 0, so there is no division by zero.
    strength.values[i] = mask.blocks.values[i] && median > 0 ? strength.values[i] / median : 0.0f;
  }
  return strength;
}

SegmentationMask KeepStrongRidges(const FloatPlane& strength, const SegmentationMask& mask,
                                  const ExtractionParams& p, const BytePlane* wet) {
  SegmentationMask out = mask;
  // The wet plane is used only when its size matches; otherwise every block uses
  // min_ridge_strength.
  const bool has_wet = wet && wet->values.size() == strength.values.size();
  for (std::size_t i = 0; i < strength.values.size(); ++i) {
    const float floor = has_wet && wet->values[i] ? p.wet_min_ridge_strength : p.min_ridge_strength;
    // This only clears blocks and never sets one, so a block outside the mask stays outside.
    if (strength.values[i] < floor) out.blocks.values[i] = 0;
  }
  return out;
}

BytePlane BinariseRidges(const FloatPlane& enhanced, const SegmentationMask& mask) {
  BytePlane out(enhanced.width, enhanced.height);
  const int b = mask.block;
  // Only the overlap of the enhanced image and the mask is written.
  const int w = std::min(enhanced.width, mask.width);
  for (int y = 0; y < std::min(enhanced.height, mask.height); ++y) {
    const float* in = &enhanced.values[static_cast<std::size_t>(y) * enhanced.width];
    std::uint8_t* row = &out.values[static_cast<std::size_t>(y) * out.width];
    for (int bx = 0; bx * b < w && bx < mask.blocks.width; ++bx) {
      if (!mask.blocks.at(bx, y / b)) continue;
      for (int x = bx * b; x < std::min(w, bx * b + b); ++x)
        row[x] = in[x] < 0 ? 1 : 0;
    }
  }
  return out;
}

}  // namespace fpengine
