/*
 * Measures an image and turns the measures into quality codes. MeasureImage takes one pass over
 * the pixels for the global mean and deviation, the grey histogram inside the mask and the
 * textured area. It then averages coherence over textured blocks and samples the mask over a
 * central window. ImageQualityCode compares the measures with thresholds in a fixed precedence.
 * FeaturesQualityCode looks only at the minutia count.
 */
#include "image_quality.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "fpengine/fx.h"

namespace fpengine {

float GreyQuantile(const std::array<long, 256>& histogram, long n, double share) {
  long seen = 0;
  for (int g = 0; g < 256; ++g) {
    seen += histogram[g];
    // The test is strict. Example: 10 pixels at level 50 and 30 at level 100, with n = 40 and
    // share 0.25, give a threshold of 10. Level 50 reaches only 10, so the result is 100.
    if (seen > share * n) return static_cast<float>(g);
  }
  return 255.0f;
}

ImageMeasures MeasureImage(const FloatPlane& image, const SegmentationMask& mask,
                           const OrientationField& field, const ExtractionParams& p) {
  ImageMeasures m;
  double s = 0, q = 0;
  long fn = 0, tn = 0;
  std::array<long, 256> histogram{};  // grey levels inside the print
  const int b = mask.block;
  for (int y = 0; y < image.height; ++y) {
    const float* row = &image.values[static_cast<std::size_t>(y) * image.width];
    const std::uint8_t* textured =
        &mask.textured.values[static_cast<std::size_t>(y / b) * mask.textured.width];
    // mask.At along the row: the blocks' row, or none below the mask.
    const bool mask_row = y < mask.height && y / b < mask.blocks.height;
    const std::uint8_t* blocks =
        mask_row ? &mask.blocks.values[static_cast<std::size_t>(y / b) * mask.blocks.width]
                 : nullptr;
    // Pixels past the mask's width or its block columns count as outside the print.
    const int mask_w = mask_row ? std::min(mask.width, mask.blocks.width * b) : 0;
    for (int x0 = 0; x0 < image.width; x0 += b) {
      const int x1 = std::min(image.width, x0 + b), bx = x0 / b;
      // The short-circuit means `blocks` is read only when x0 < mask_w, so its null value on rows
      // below the mask is never dereferenced.
      const bool inside = x0 < mask_w && blocks[bx] != 0;
      for (int x = x0; x < x1; ++x) {
        const double v = row[x];
        s += v;
        q += v * v;
        if (inside && x < mask_w) {
          ++histogram[std::clamp(static_cast<int>(v), 0, 255)];
          ++fn;
        }
      }
      // The foreground area adds each textured block's width, clipped at the image's right edge.
      tn += static_cast<long>(textured[bx]) * (x1 - x0);
    }
  }
  const double n = static_cast<double>(image.width) * image.height;
  m.mean_all = static_cast<float>(s / n);
  // The variance is taken as E[v^2] - E[v]^2; the max keeps rounding from making it negative.
  m.deviation_all = static_cast<float>(std::sqrt(std::max(0.0, q / n - (s / n) * (s / n))));
  m.foreground_fraction = static_cast<float>(tn / n);
  const double mm_per_px = 25.4 / p.working_ppi;
  // Example: at 500 ppi a pixel is 0.0508 mm wide, or about 0.00258 mm^2.
  m.foreground_mm2 = static_cast<float>(tn * mm_per_px * mm_per_px);
  if (fn > 0) {
    // Median and interquartile spread: the rim of the mask may hold some background, which
    // must not make a dark print look bright or a flat print look contrasted.
    m.ridge_level = GreyQuantile(histogram, fn, 0.25);
    m.valley_level = GreyQuantile(histogram, fn, 0.75);
    // A normal law's interquartile range is about 1.35 deviations. Example: ridges 60 and valleys
    // 141 give a contrast of 60.
    m.contrast_print = (m.valley_level - m.ridge_level) / 1.35f;  // a normal law's deviation
  } else {  // no followable print: judge the whole picture
    m.ridge_level = m.valley_level = m.mean_all;
    m.contrast_print = m.deviation_all;
  }
  double coh = 0;
  int blocks = 0;
  for (int by = 0; by < mask.textured.height; ++by) {
    for (int bx = 0; bx < mask.textured.width; ++bx) {
      if (!mask.textured.at(bx, by)) continue;
      coh += field.coherence.clamped(bx, by);
      ++blocks;
    }
  }
  m.coherence_print = blocks ? static_cast<float>(coh / blocks) : 0.0f;
  // Example: a window of 0.5 on a 400 px wide image gives x0 = 100 and x1 = 300. The loop below
  // samples every second pixel in both directions.
  const int x0 = static_cast<int>(image.width * (1 - p.q_central_window) / 2);
  const int y0 = static_cast<int>(image.height * (1 - p.q_central_window) / 2);
  const int x1 = image.width - x0, y1 = image.height - y0;
  long inside = 0, total = 0;
  for (int y = y0; y < y1; y += 2) {
    for (int x = x0; x < x1; x += 2) {
      ++total;
      inside += mask.At(x, y);
    }
  }
  m.central_fraction = total ? static_cast<float>(inside) / total : 0.0f;
  return m;
}

int ImageQualityCode(const ImageMeasures& m, const ExtractionParams& p) {
  // A dark image is judged before the foreground test, so a black picture reads as too dark rather
  // than as no image.
  if (m.mean_all < p.q_dark_level) return FX_QUALITY_TOO_DARK;
  const bool print_found =
      m.foreground_fraction >= p.q_min_foreground && m.foreground_mm2 >= p.q_min_foreground_mm2;
  if (!print_found) return FX_QUALITY_NO_IMAGE;
  if (m.ridge_level > p.q_light_level) return FX_QUALITY_TOO_LIGHT;
  // Valleys darker than the dark level mean the whole print is too dark, even when the mean
  // passed.
  if (m.valley_level < p.q_dark_level) return FX_QUALITY_TOO_DARK;
  if (m.contrast_print < p.q_min_contrast) return FX_QUALITY_LOW_CONTRAST;
  if (m.coherence_print < p.q_min_coherence) return FX_QUALITY_TOO_NOISY;
  if (m.central_fraction < p.q_min_central_fraction) return FX_QUALITY_NO_CENTRAL_REGION;
  return FX_QUALITY_OK;
}

int FeaturesQualityCode(int minutia_count, const ExtractionParams& p) {
  return minutia_count < p.q_min_minutiae ? FX_QUALITY_FEW_MINUTIAE : FX_QUALITY_OK;
}

}  // namespace fpengine
