#include "ridge_pattern.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fpengine {

FloatPlane RidgePatternShare(const FloatPlane& image, const OrientationField& field,
                             const BytePlane& wanted, float noise, const ExtractionParams& p) {
  const int b = field.block;
  const int bw = field.cos2.width, bh = field.cos2.height;
  FloatPlane share(bw, bh, 0.0f);
  const int r = p.seg_ridge_radius;
  if (r <= 0) return share;
  // Gaussian weights over the square window; sigma half the radius, so the window's edge
  // weighs little and a step there leaks little into the ridge band.
  const int side = 2 * r + 1;
  const float sigma = 0.5f * r;
  std::vector<float> weight(static_cast<std::size_t>(side) * side);
  for (int dy = -r; dy <= r; ++dy) {
    for (int dx = -r; dx <= r; ++dx) {
      weight[static_cast<std::size_t>(dy + r) * side + dx + r] =
          std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
    }
  }
  // Periods tried (px) and their cos/sin tables over the profile's bins.
  const int reach = static_cast<int>(std::ceil(r * 1.4143f)) + 1;
  const int bins = 2 * reach + 1;
  std::vector<float> cos_table, sin_table;
  // Frequencies evenly spaced from 1 / max_period to 1 / min_period, closer than the window's
  // resolution (about 1 / (2 pi sigma)).
  const int periods = std::max(2, p.seg_ridge_frequencies);
  for (int t = 0; t < periods; ++t) {
    const float f = 1 / p.max_period + t * (1 / p.min_period - 1 / p.max_period) / (periods - 1);
    for (int k = 0; k < bins; ++k) {
      const float a = 2 * kPi * (k - reach) * f;
      cos_table.push_back(std::cos(a));
      sin_table.push_back(std::sin(a));
    }
  }
  // Measured on groups of 2 x 2 blocks (the window spans about three groups), every other
  // pixel in a checkerboard (it resolves periods down to 2-3 px, under the ridge band); each
  // block then takes the value interpolated between the group centres.
  const int gw = (bw + 1) / 2, gh = (bh + 1) / 2;
  FloatPlane group(gw, gh, -1.0f);  // -1: not measured
  std::vector<float> sum_w(bins), sum_g(bins);
  for (int gy = 0; gy < gh; ++gy) {
    for (int gx = 0; gx < gw; ++gx) {
      float c2 = 0, s2 = 0;
      bool any = false;
      for (int by = 2 * gy; by < std::min(bh, 2 * gy + 2); ++by) {
        for (int bx = 2 * gx; bx < std::min(bw, 2 * gx + 2); ++bx) {
          any = any || wanted.at(bx, by);
          c2 += field.cos2.at(bx, by), s2 += field.sin2.at(bx, by);
        }
      }
      if (!any) continue;
      const int cx = std::min(2 * gx * b + b, image.width - 1);
      const int cy = std::min(2 * gy * b + b, image.height - 1);
      // Across the ridges: the normal of the ridge angle theta, where cos2 = cos(2 theta).
      const float theta = 0.5f * std::atan2(s2, c2);
      const float nx = -std::sin(theta), ny = std::cos(theta);
      std::fill(sum_w.begin(), sum_w.end(), 0.0f);
      std::fill(sum_g.begin(), sum_g.end(), 0.0f);
      double total_w = 0, total_g = 0, total_gg = 0;
      const int y0 = std::max(0, cy - r), y1 = std::min(image.height - 1, cy + r);
      const int x0 = std::max(0, cx - r), x1 = std::min(image.width - 1, cx + r);
      for (int y = y0; y <= y1; ++y) {
        const int xs = x0 + ((x0 + y) & 1);
        const float* row = &image.values[static_cast<std::size_t>(y) * image.width];
        const float* wrow = &weight[static_cast<std::size_t>(y - cy + r) * side + (xs - cx + r)];
        float d = (xs - cx) * nx + (y - cy) * ny + reach + 0.5f;
        float rw = 0, rg = 0, rgg = 0;
        for (int x = xs; x <= x1; x += 2, d += 2 * nx) {
          const float w = wrow[x - xs], g = row[x];
          const int k = static_cast<int>(d);
          sum_w[k] += w;
          sum_g[k] += w * g;
          rw += w, rg += w * g, rgg += w * g * g;
        }
        total_w += rw, total_g += rg, total_gg += rgg;
      }
      const double mean = total_g / total_w;
      const double spread = total_gg - mean * total_g;  // weighted sum of squared deviations
      if (spread <= 1e-6 * total_w) {
        group.at(gx, gy) = 0;
        continue;
      }
      double profile = 0;  // weighted sum of squared deviations of the bins' means
      for (int k = 0; k < bins; ++k) {
        sum_g[k] -= static_cast<float>(mean) * sum_w[k];
        if (sum_w[k] > 0) profile += sum_g[k] * sum_g[k] / sum_w[k];
      }
      // The sensor's noise is no part of the pattern: without it, a noisy print's ridges
      // explain as much of what is left as a clean print's do.
      const double signal = std::max(spread - total_w * noise * noise, 0.05 * spread);
      float best = 0;
      for (int t = 0; t < periods; ++t) {
        const float* ct = &cos_table[static_cast<std::size_t>(t) * bins];
        const float* st = &sin_table[static_cast<std::size_t>(t) * bins];
        float c = 0, s = 0;
        for (int k = 0; k < bins; ++k)
          c += sum_g[k] * ct[k], s += sum_g[k] * st[k];
        best = std::max(best, c * c + s * s);
      }
      // A pure sinusoid g = m + A cos(...) gives c^2 + s^2 = (A W / 2)^2, and a spread and a
      // profile of A^2 W / 2 over the weight W: both shares are then 1.
      const double peak = 2.0 * best / total_w;
      double value = peak / signal;
      if (p.seg_ridge_profile_share > 0) {
        value = std::max(
            value, peak / std::max(profile, 1e-9) * p.seg_ridge_share / p.seg_ridge_profile_share);
      }
      group.at(gx, gy) = static_cast<float>(std::min(1.0, value));
    }
  }
  // Group centres sit on block corners (2g + 1, in blocks); a block's centre is at b + 0.5.
  for (int by = 0; by < bh; ++by) {
    const float v = std::clamp((by - 0.5f) / 2, 0.0f, static_cast<float>(gh - 1));
    const int g0 = std::min(static_cast<int>(v), gh - 1), g1 = std::min(g0 + 1, gh - 1);
    const float fy = v - g0;
    for (int bx = 0; bx < bw; ++bx) {
      if (!wanted.at(bx, by)) continue;
      const float u = std::clamp((bx - 0.5f) / 2, 0.0f, static_cast<float>(gw - 1));
      const int h0 = std::min(static_cast<int>(u), gw - 1), h1 = std::min(h0 + 1, gw - 1);
      const float fx = u - h0;
      // Between the measured group centres only.
      const float wv[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      const float gv[4] = {group.at(h0, g0), group.at(h1, g0), group.at(h0, g1), group.at(h1, g1)};
      float sw = 0, sv = 0;
      for (int k = 0; k < 4; ++k) {
        if (gv[k] >= 0) sw += wv[k], sv += wv[k] * gv[k];
      }
      share.at(bx, by) = sw > 1e-6f ? sv / sw : 0.0f;
    }
  }
  return share;
}

}  // namespace fpengine
