#include "segmentation_mask.h"

#include <algorithm>
#include <cmath>

#include "contrast_normalisation.h"
#include "ridge_pattern.h"

namespace fpengine {
namespace {

BytePlane Dilate(const BytePlane& in, int r) {
  BytePlane out(in.width, in.height);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      std::uint8_t v = 0;
      for (int dy = -r; dy <= r && !v; ++dy) {
        for (int dx = -r; dx <= r && !v; ++dx) {
          if (in.contains(x + dx, y + dy) && in.at(x + dx, y + dy)) v = 1;
        }
      }
      out.at(x, y) = v;
    }
  }
  return out;
}

BytePlane Erode(const BytePlane& in, int r) {
  BytePlane out(in.width, in.height);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      std::uint8_t v = 1;
      for (int dy = -r; dy <= r && v; ++dy) {
        for (int dx = -r; dx <= r && v; ++dx) {
          // Outside the image is neutral; the minutiae filter keeps its distance from the edge.
          if (in.contains(x + dx, y + dy) && !in.at(x + dx, y + dy)) v = 0;
        }
      }
      out.at(x, y) = v;
    }
  }
  return out;
}

// Labels 4-connected components of value `value`; returns labels (0 = other value) and sizes.
std::vector<int> Label(const BytePlane& in, std::uint8_t value, std::vector<int>& labels) {
  labels.assign(in.values.size(), 0);
  std::vector<int> sizes{0};
  std::vector<int> stack;
  for (int start = 0; start < static_cast<int>(in.values.size()); ++start) {
    if (in.values[start] != value || labels[start]) continue;
    const int id = static_cast<int>(sizes.size());
    sizes.push_back(0);
    stack.push_back(start);
    labels[start] = id;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      ++sizes[id];
      const int x = i % in.width, y = i / in.width;
      const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        if (!in.contains(nx[k], ny[k])) continue;
        const int j = ny[k] * in.width + nx[k];
        if (in.values[j] == value && !labels[j]) {
          labels[j] = id;
          stack.push_back(j);
        }
      }
    }
  }
  return sizes;
}

// Standard deviation of the pixel noise (Immerkaer's estimate: the mean absolute response to
// the product of two second differences, which ridges of ordinary periods barely excite),
// sampled on every other row and column.
float EstimateNoise(const FloatPlane& image) {
  double sum = 0;
  long n = 0;
  const int w = image.width;
  for (int y = 1; y + 1 < image.height; y += 2) {
    const float* up = &image.values[static_cast<std::size_t>(y - 1) * w];
    const float* mid = up + w;
    const float* down = mid + w;
    for (int x = 1; x + 1 < w; x += 2) {
      const float r = (up[x - 1] - 2 * up[x] + up[x + 1]) -
                      2 * (mid[x - 1] - 2 * mid[x] + mid[x + 1]) +
                      (down[x - 1] - 2 * down[x] + down[x + 1]);
      sum += std::fabs(r);
      ++n;
    }
  }
  return n ? static_cast<float>(std::sqrt(kPi / 2) / 6 * sum / n) : 0.0f;
}

// Grey deviation over each block of `b` px and its eight neighbours.
FloatPlane BlockDeviation(const FloatPlane& image, int b) {
  const int bw = (image.width + b - 1) / b, bh = (image.height + b - 1) / b;
  std::vector<double> s1(static_cast<std::size_t>(bw) * bh, 0.0), s2(s1.size(), 0.0);
  std::vector<int> count(s1.size(), 0);
  for (int y = 0; y < image.height; ++y) {
    const float* row = &image.values[static_cast<std::size_t>(y) * image.width];
    const int by = y / b;
    for (int bx = 0; bx < bw; ++bx) {
      const int x0 = bx * b, x1 = std::min(image.width, x0 + b);
      float r1 = 0, r2 = 0;
      for (int x = x0; x < x1; ++x)
        r1 += row[x], r2 += row[x] * row[x];
      s1[by * bw + bx] += r1;
      s2[by * bw + bx] += r2;
      count[by * bw + bx] += x1 - x0;
    }
  }
  FloatPlane deviation(bw, bh);
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      double a1 = 0, a2 = 0, n = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = bx + dx, y = by + dy;
          if (x < 0 || y < 0 || x >= bw || y >= bh) continue;
          a1 += s1[y * bw + x], a2 += s2[y * bw + x], n += count[y * bw + x];
        }
      }
      const double var = a2 / n - (a1 / n) * (a1 / n);
      deviation.at(bx, by) = static_cast<float>(std::sqrt(std::max(0.0, var)));
    }
  }
  return deviation;
}

}  // namespace

bool SegmentationMask::Inside(float x, float y, float distance) const {
  if (!At(static_cast<int>(x), static_cast<int>(y))) return false;
  for (int k = 0; k < 8; ++k) {
    const float a = k * kPi / 4;
    if (!At(static_cast<int>(std::lround(x + distance * std::cos(a))),
            static_cast<int>(std::lround(y + distance * std::sin(a))))) {
      return false;
    }
  }
  return true;
}

int SegmentationMask::ForegroundBlocks() const {
  return static_cast<int>(std::count(blocks.values.begin(), blocks.values.end(), 1));
}

SegmentationMask ComputeSegmentationMask(const FloatPlane& image, const OrientationField& field,
                                         const ExtractionParams& p) {
  const int b = p.block;
  const int bw = (image.width + b - 1) / b, bh = (image.height + b - 1) / b;
  // Grey sums per block, then the deviation over each block and its eight neighbours
  // (a window of 3 blocks, about two ridge periods).
  FloatPlane deviation = BlockDeviation(image, b);
  // The foreground's test, on the picture without its shading when asked (a shadow or stain
  // varies as much over 3 blocks as faint ridges do).
  const FloatPlane fg_deviation =
      p.seg_shading_radius > 0 ? BlockDeviation(RemoveShading(image, p.seg_shading_radius), b)
                               : deviation;
  std::vector<float> sorted(deviation.values.begin(), deviation.values.end());
  std::sort(sorted.begin(), sorted.end());
  const float p95 = sorted[static_cast<std::size_t>(0.95 * (sorted.size() - 1))];
  float fg_p95 = p95;
  if (p.seg_shading_radius > 0) {
    sorted.assign(fg_deviation.values.begin(), fg_deviation.values.end());
    std::sort(sorted.begin(), sorted.end());
    fg_p95 = sorted[static_cast<std::size_t>(0.95 * (sorted.size() - 1))];
  }
  // `textured` (the quality measures) asks only for print-like variation; the foreground
  // must also vary clearly more than the sensor's noise does.
  const float threshold = std::max(p.seg_abs_threshold, p.seg_rel_threshold * p95);
  const float noise = EstimateNoise(image);
  const float fg_threshold =
      std::max({p.seg_abs_threshold, p.seg_rel_threshold * fg_p95, p.seg_noise_factor * noise});

  BytePlane fg(bw, bh), textured(bw, bh);
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      textured.at(bx, by) = deviation.at(bx, by) > threshold;
      fg.at(bx, by) = fg_deviation.at(bx, by) > fg_threshold &&
                      field.coherence.clamped(bx, by) >= p.seg_min_coherence;
    }
  }
  // Contrast and flow are not enough: a frame, a stain's edge or textured background show
  // both. Keep the blocks that look like one oriented wave of a ridge period.
  FloatPlane share;
  if (p.seg_ridge_share > 0) {
    share = RidgePatternShare(image, field, fg, noise, p);
    FloatPlane test = share;
    if (p.seg_ridge_smooth > 0) {
      // Mean over the candidate blocks around, so the print's edge is not pulled down by the
      // background's zeros.
      FloatPlane weight(bw, bh);
      for (std::size_t i = 0; i < weight.values.size(); ++i)
        weight.values[i] = fg.values[i] ? 1.0f : 0.0f;
      const FloatPlane sum = SmoothBlocks(share, p.seg_ridge_smooth);
      weight = SmoothBlocks(weight, p.seg_ridge_smooth);
      for (std::size_t i = 0; i < test.values.size(); ++i)
        test.values[i] = weight.values[i] > 1e-3f ? sum.values[i] / weight.values[i] : 0.0f;
    }
    for (std::size_t i = 0; i < fg.values.size(); ++i) {
      if (fg.values[i] && test.values[i] < p.seg_ridge_share) fg.values[i] = 0;
    }
  }
  fg = Erode(Dilate(fg, p.seg_close_blocks), p.seg_close_blocks);

  // Keep the large components only.
  std::vector<int> labels;
  std::vector<int> sizes = Label(fg, 1, labels);
  const int largest = sizes.size() > 1 ? *std::max_element(sizes.begin() + 1, sizes.end()) : 0;
  for (std::size_t i = 0; i < fg.values.size(); ++i) {
    if (fg.values[i] && sizes[labels[i]] < p.seg_min_component * largest) fg.values[i] = 0;
  }
  // Fill background holes that do not reach the image edge.
  sizes = Label(fg, 0, labels);
  std::vector<bool> touches(sizes.size(), false);
  for (int y = 0; y < bh; ++y) {
    for (int x = 0; x < bw; ++x) {
      if ((x == 0 || y == 0 || x == bw - 1 || y == bh - 1) && !fg.at(x, y)) {
        touches[labels[y * bw + x]] = true;
      }
    }
  }
  for (std::size_t i = 0; i < fg.values.size(); ++i) {
    if (!fg.values[i] && !touches[labels[i]]) fg.values[i] = 1;
  }
  SegmentationMask mask;
  mask.block = b;
  mask.width = image.width;
  mask.height = image.height;
  mask.textured = std::move(textured);
  mask.ridge_share = std::move(share);
  mask.blocks = p.seg_erode_blocks > 0 ? Erode(fg, p.seg_erode_blocks) : fg;
  return mask;
}

}  // namespace fpengine
