#include "image_quality.h"

#include <cmath>

#include "fpengine/fx.h"

namespace fpengine {

ImageMeasures MeasureImage(const FloatPlane& image, const SegmentationMask& mask,
                           const OrientationField& field, const ExtractionParams& p) {
  ImageMeasures m;
  double s = 0, q = 0, fs = 0, fq = 0;
  long fn = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const double v = image.at(x, y);
      s += v;
      q += v * v;
      if (mask.At(x, y)) fs += v, fq += v * v, ++fn;
    }
  }
  const double n = static_cast<double>(image.width) * image.height;
  m.mean_all = static_cast<float>(s / n);
  m.deviation_all = static_cast<float>(std::sqrt(std::max(0.0, q / n - (s / n) * (s / n))));
  m.foreground_fraction = static_cast<float>(fn / n);
  const double mm_per_px = 25.4 / p.working_ppi;
  m.foreground_mm2 = static_cast<float>(fn * mm_per_px * mm_per_px);
  if (fn > 0) {
    m.mean_print = static_cast<float>(fs / fn);
    m.contrast_print =
        static_cast<float>(std::sqrt(std::max(0.0, fq / fn - (fs / fn) * (fs / fn))));
  }
  double coh = 0;
  int blocks = 0;
  for (int by = 0; by < mask.blocks.height; ++by) {
    for (int bx = 0; bx < mask.blocks.width; ++bx) {
      if (!mask.blocks.at(bx, by)) continue;
      coh += field.coherence.clamped(bx, by);
      ++blocks;
    }
  }
  m.coherence_print = blocks ? static_cast<float>(coh / blocks) : 0.0f;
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
  if (m.mean_all < p.q_dark_mean) return FX_QUALITY_TOO_DARK;
  const bool print_found =
      m.foreground_fraction >= p.q_min_foreground && m.foreground_mm2 >= p.q_min_foreground_mm2;
  if (!print_found) return m.mean_all > p.q_light_mean ? FX_QUALITY_TOO_LIGHT : FX_QUALITY_NO_IMAGE;
  if (m.mean_print > p.q_light_mean) return FX_QUALITY_TOO_LIGHT;
  if (m.mean_print < p.q_dark_mean) return FX_QUALITY_TOO_DARK;
  if (m.contrast_print < p.q_min_contrast) return FX_QUALITY_LOW_CONTRAST;
  if (m.coherence_print < p.q_min_coherence) return FX_QUALITY_TOO_NOISY;
  if (m.central_fraction < p.q_min_central_fraction) return FX_QUALITY_NO_CENTRAL_REGION;
  return FX_QUALITY_OK;
}

int FeaturesQualityCode(int minutia_count, const ExtractionParams& p) {
  return minutia_count < p.q_min_minutiae ? FX_QUALITY_FEW_MINUTIAE : FX_QUALITY_OK;
}

}  // namespace fpengine
