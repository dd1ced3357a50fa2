/*
 * Computes a per-block ridge orientation field from Sobel gradients. Each block sums its pixels'
 * doubled-angle gradient moments, SmoothBlocks blurs the three sum planes over blocks, and each
 * block then becomes a unit doubled-angle vector plus a coherence. ComputePrintOrientation uses
 * the field of the picture, the field of its contrast-normalised form, or a combination of the two
 * chosen by orient_blend. AngleAt reads the field back between block centres and halves the
 * doubled angle.
 */
#include "orientation_field.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "contrast_normalisation.h"
#include "plane_memory.h"

namespace fpengine {

FloatPlane SmoothBlocks(const FloatPlane& in, float sigma) {
  // The radius is 2.5 sigma rounded up, and at least 1: sigma 1.4 gives ceil(3.5) = 4, so the
  // kernel has 9 taps.
  const int r = std::max(1, static_cast<int>(std::ceil(2.5f * sigma)));
  std::vector<float> k(2 * r + 1);
  for (int i = -r; i <= r; ++i)
    k[i + r] = std::exp(-0.5f * i * i / (sigma * sigma));
  FloatPlane tmp(in.width, in.height), out(in.width, in.height);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      float s = 0, w = 0;
      for (int i = -r; i <= r; ++i) {
        // Taps outside the plane are skipped and leave w too, so an edge block gets the weighted
        // mean of its in-plane neighbours rather than being pulled towards zero.
        if (x + i < 0 || x + i >= in.width) continue;
        s += k[i + r] * in.at(x + i, y);
        w += k[i + r];
      }
      tmp.at(x, y) = s / w;
    }
  }
  // The vertical pass runs on the horizontally smoothed tmp, which makes the two 1-D passes a 2-D
  // Gaussian.
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      float s = 0, w = 0;
      for (int i = -r; i <= r; ++i) {
        if (y + i < 0 || y + i >= in.height) continue;
        s += k[i + r] * tmp.at(x, y + i);
        w += k[i + r];
      }
      out.at(x, y) = s / w;
    }
  }
  return out;
}

float OrientationField::AngleAt(float x, float y) const {
  // Block k's centre is at (k + 0.5) * block, and subtracting 0.5 puts centres on integers: block
  // 8, x = 12 gives 1.0, block 1's centre.
  const float bx = x / block - 0.5f, by = y / block - 0.5f;
  const int x0 = static_cast<int>(std::floor(bx)), y0 = static_cast<int>(std::floor(by));
  const float fx = bx - x0, fy = by - y0;
  auto mix = [&](const FloatPlane& pl) {
    // cos2 and sin2 are interpolated separately rather than angles, so angles near 0 and near pi,
    // which are the same ridge direction, do not average to pi/2.
    return (pl.clamped(x0, y0) * (1 - fx) + pl.clamped(x0 + 1, y0) * fx) * (1 - fy) +
           (pl.clamped(x0, y0 + 1) * (1 - fx) + pl.clamped(x0 + 1, y0 + 1) * fx) * fy;
  };
  // atan2 lies in (-pi, pi], so half of it lies in (-pi/2, pi/2]; negatives are moved up by pi
  // into [0, pi).
  float a = 0.5f * std::atan2(mix(sin2), mix(cos2));
  if (a < 0) a += kPi;
  return a;
}

OrientationField ComputeOrientationField(const FloatPlane& image, const ExtractionParams& p,
                                         bool wide) {
  const int b = p.block;
  // Ceiling division, so a partial block at the right or bottom edge still counts: width 300 with
  // b 8 gives 38 columns, the last covering 296..299.
  const int bw = (image.width + b - 1) / b, bh = (image.height + b - 1) / b;
  FloatPlane gxx(bw, bh), gxy(bw, bh), gsum(bw, bh);
  // Sobel gradient on a copy with a one-pixel frame (the picture's edge repeated), each block's
  // sums taken in the picture's row order.
  const int w = image.width, pw = w + 2;
  PlaneVector<float> framed(static_cast<std::size_t>(pw) * (image.height + 2));
  // Frame row y + 1 copies picture row clamp(y), so the top and bottom frame rows repeat the first
  // and last rows; an empty picture skips the loop.
  for (int y = -1; y <= image.height && w > 0 && image.height > 0; ++y) {
    float* row = &framed[static_cast<std::size_t>(y + 1) * pw];
    const float* in =
        &image.values[static_cast<std::size_t>(std::clamp(y, 0, image.height - 1)) * w];
    // The first and last frame columns repeat the row's edge pixels, so the Sobel at x = 0 or x =
    // w - 1 reads that pixel as its missing neighbour.
    row[0] = in[0];
    std::copy(in, in + w, row + 1);
    row[pw - 1] = in[w - 1];
  }
  // Per pixel of a row: gx^2 - gy^2, 2 gx gy, gx^2 + gy^2 (four pixels at a time where SSE2 is
  // there, each lane the plain expression).
  PlaneVector<float> dxx(static_cast<std::size_t>(w)), dxy(dxx.size()), dss(dxx.size());
  for (int y = 0; y < image.height; ++y) {
    // up points at frame column 1, which is picture x = 0, so up[x - 1] is the frame column when x
    // = 0.
    const float* up = &framed[static_cast<std::size_t>(y) * pw + 1];
    const float* mid = up + pw;
    const float* down = mid + pw;
    int x = 0;
#if defined(__SSE2__)
    const __m128 two = _mm_set1_ps(2.0f);
    // Runs only while four lanes fit; the scalar loop below finishes the leftover pixels, and does
    // all of them when wide is false.
    for (; wide && x + 4 <= w; x += 4) {
      const __m128 a = _mm_loadu_ps(up + x - 1), c = _mm_loadu_ps(up + x + 1);
      const __m128 g = _mm_loadu_ps(down + x - 1), i = _mm_loadu_ps(down + x + 1);
      const __m128 gx =
          _mm_sub_ps(_mm_add_ps(_mm_add_ps(c, _mm_mul_ps(two, _mm_loadu_ps(mid + x + 1))), i),
                     _mm_add_ps(_mm_add_ps(a, _mm_mul_ps(two, _mm_loadu_ps(mid + x - 1))), g));
      const __m128 gy =
          _mm_sub_ps(_mm_add_ps(_mm_add_ps(g, _mm_mul_ps(two, _mm_loadu_ps(down + x))), i),
                     _mm_add_ps(_mm_add_ps(a, _mm_mul_ps(two, _mm_loadu_ps(up + x))), c));
      const __m128 xx = _mm_mul_ps(gx, gx), yy = _mm_mul_ps(gy, gy);
      _mm_storeu_ps(&dxx[x], _mm_sub_ps(xx, yy));
      _mm_storeu_ps(&dxy[x], _mm_mul_ps(_mm_mul_ps(two, gx), gy));
      _mm_storeu_ps(&dss[x], _mm_add_ps(xx, yy));
    }
#endif
    for (; x < w; ++x) {
      const float a = up[x - 1], c = up[x + 1];
      const float g = down[x - 1], i = down[x + 1];
      // gx is the right column minus the left, weighted 1, 2, 1; gy is the bottom row minus the
      // top.
      const float gx = (c + 2 * mid[x + 1] + i) - (a + 2 * mid[x - 1] + g);
      const float gy = (g + 2 * down[x] + i) - (a + 2 * up[x] + c);
      // These are |g|^2 cos 2phi and |g|^2 sin 2phi: opposite gradients across one ridge add
      // instead of cancelling.
      dxx[x] = gx * gx - gy * gy;
      dxy[x] = 2 * gx * gy;
      dss[x] = gx * gx + gy * gy;
    }
    // Each picture row adds into block row y / b, so a block's sums build up over its b rows.
    const int by = y / b;
    for (int bx = 0; bx < bw; ++bx) {
      float sxx = gxx.at(bx, by), sxy = gxy.at(bx, by), ss = gsum.at(bx, by);
      // std::min stops at the picture's edge for the partial last block.
      for (int xb = bx * b; xb < std::min(w, bx * b + b); ++xb) {
        sxx += dxx[xb];
        sxy += dxy[xb];
        ss += dss[xb];
      }
      gxx.at(bx, by) = sxx;
      gxy.at(bx, by) = sxy;
      gsum.at(bx, by) = ss;
    }
  }
  // All three sums are smoothed with the same kernel before the division, so the smoothed moment
  // vector's length stays at most the smoothed gsum.
  gxx = SmoothBlocks(gxx, p.orient_sigma_blocks);
  gxy = SmoothBlocks(gxy, p.orient_sigma_blocks);
  gsum = SmoothBlocks(gsum, p.orient_sigma_blocks);
  OrientationField f;
  f.block = b;
  f.cos2 = FloatPlane(bw, bh);
  f.sin2 = FloatPlane(bw, bh);
  f.coherence = FloatPlane(bw, bh);
  for (std::size_t i = 0; i < gxx.values.size(); ++i) {
    // m over gsum lies in [0, 1]: all gradients parallel give m = gsum and coherence 1; two equal,
    // perpendicular gradients cancel and give 0.
    const float m = std::hypot(gxx.values[i], gxy.values[i]);
    // The ridge runs perpendicular to the gradient: its doubled angle is the opposite vector.
    f.cos2.values[i] = m > 0 ? -gxx.values[i] / m : 1.0f;
    f.sin2.values[i] = m > 0 ? -gxy.values[i] / m : 0.0f;
    f.coherence.values[i] = gsum.values[i] > 0 ? m / gsum.values[i] : 0.0f;
  }
  return f;
}

OrientationField ComputePrintOrientation(const FloatPlane& image, const ExtractionParams& p) {
  // With no normalisation radius, only the plain field is computed.
  if (p.orient_normalise_radius <= 0) return ComputeOrientationField(image, p);
  OrientationField norm =
      ComputeOrientationField(NormaliseContrast(image, p.orient_normalise_radius,
                                                p.crease_min_deviation, p.orient_normalise_passes),
                              p);
  if (p.orient_blend == 0) return norm;
  OrientationField plain = ComputeOrientationField(image, p);
  // Blend 2 keeps the normalised angles but takes the plain field's coherence.
  if (p.orient_blend == 2) {
    norm.coherence = std::move(plain.coherence);
    return norm;
  }
  if (p.orient_blend == 3) {
    plain.coherence = std::move(norm.coherence);
    return plain;
  }
  // Any orient_blend other than 0, 2 or 3 takes this branch: the vectors are weighted by
  // coherence, so cp 0.8 against cn 0.2 follows the plain angle. Vectors that cancel (m = 0) leave
  // the plain angle as it was.
  for (std::size_t i = 0; i < plain.cos2.values.size(); ++i) {
    const float cp = plain.coherence.values[i], cn = norm.coherence.values[i];
    const float c = cp * plain.cos2.values[i] + cn * norm.cos2.values[i];
    const float s = cp * plain.sin2.values[i] + cn * norm.sin2.values[i];
    const float m = std::hypot(c, s);
    if (m > 0) {
      plain.cos2.values[i] = c / m;
      plain.sin2.values[i] = s / m;
    }
    plain.coherence.values[i] = std::max(cp, cn);
  }
  return plain;
}

}  // namespace fpengine
