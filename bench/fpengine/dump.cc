// Writes the intermediate results of one extraction as pictures, for looking at a bad result:
//
//   fpengine_dump IMAGE OUT_PREFIX [--ppi N] [--set NAME=VALUE]...
//
// OUT_PREFIX-enhanced.png (enhanced image, mask outside white), OUT_PREFIX-skeleton.png
// (skeleton grey, minutiae black with a direction tick) and prints the quality measures.

#include <imageio/grey_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "contrast_normalisation.h"
#include "crease_map.h"
#include "cylinders.h"
#include "fpengine/sample_file.h"
#include "image_quality.h"
#include "minutiae_detection.h"
#include "orientation_field.h"
#include "param_override.h"
#include "params.h"
#include "ridge_enhancement.h"
#include "ridge_frequency.h"
#include "ridge_pattern.h"
#include "ridge_skeleton.h"
#include "segmentation_mask.h"
#include "wet_map.h"
#include "working_image.h"

using namespace fpengine;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IMAGE OUT_PREFIX [--ppi N] [--set NAME=VALUE]...\n", argv[0]);
    return 2;
  }
  int ppi = 500;
  Params params = DefaultParams();
  // Options start after IMAGE and OUT_PREFIX, and each one needs a following value, so a lone flag
  // at the end is ignored. An argument that is neither --ppi nor --set is skipped without using up
  // the next one.
  for (int i = 3; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ppi")
      ppi = std::atoi(argv[++i]);
    else if (a == "--set" && !SetParam(params, argv[++i]))
      return 2;
  }
  auto file = SampleFromImageFile(argv[1], ppi);
  if (!file.ok()) {
    std::fprintf(stderr, "%s\n", file.error.c_str());
    return 1;
  }
  const auto view = fpsample::ParseSample(file.sample);
  const ExtractionParams& p = params.extraction;
  // Thread CPU time: other processes on the machine do not count.
  auto cpu_ms = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds become milliseconds; for example 2 s and 500000 ns give 2000.5 ms.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
  };
  double t = cpu_ms();
  // Each lap prints the time since the previous lap and then resets the start, so every figure
  // covers only the stages since the last print. The "period" lap also includes FindWetBlocks, and
  // the "creases" lap includes RidgeStrength.
  auto lap = [&](const char* stage) {
    const double now = cpu_ms();
    std::printf("%s %.2f ms  ", stage, now - t);
    t = now;
  };
  // The stages must run in this order because each one takes earlier results. The field needs the
  // image, the mask needs the field, and enhancement needs field, period and mask. If no working
  // image can be made, the program exits with 1 before anything is printed.
  auto image = MakeWorkingImage(*view, p);
  if (!image) return 1;
  lap("working");
  const OrientationField field = ComputePrintOrientation(*image, p);
  lap("orientation");
  const SegmentationMask mask = ComputeSegmentationMask(*image, field, p);
  lap("mask");
  const ImageMeasures m = MeasureImage(*image, mask, field, p);
  lap("measures");
  const RidgePeriod period = ComputeRidgePeriod(*image, field, mask, p);
  const BytePlane wet = FindWetBlocks(*image, mask, p);
  lap("period");
  const FloatPlane enhanced = EnhanceRidges(*image, field, period, mask, p);
  lap("enhanced");
  const BytePlane skeleton = ComputeRidgeSkeleton(BinariseRidges(enhanced, mask), p.speck_area);
  lap("skeleton");
  const FloatPlane strength = RidgeStrength(enhanced, mask);
  const BytePlane creases = FindCreases(*image, field, mask, p);
  lap("creases");
  // Detection uses the skeleton together with a strong-ridge selection built from the strength
  // plane and the wet blocks. The crease and wet maps are passed in as well.
  const Minutiae minutiae = DetectMinutiae(
      skeleton, field, KeepStrongRidges(strength, mask, p, &wet), strength, p, &creases, &wet);
  lap("minutiae");
  const auto cylinders = ComputeCylinders(minutiae, params.cylinder);
  lap("cylinders");
  std::printf("\n");
  std::printf(
      "mean %.1f dev %.1f fg %.3f (%.0f mm2) ridges %.0f valleys %.0f contrast %.1f coherence %.3f "
      "central %.2f period median %.2f minutiae %zu quality %d mask blocks %d\n",
      m.mean_all, m.deviation_all, m.foreground_fraction, m.foreground_mm2, m.ridge_level,
      m.valley_level, m.contrast_print, m.coherence_print, m.central_fraction, period.median,
      minutiae.size(), ImageQualityCode(m, p), mask.ForegroundBlocks());
  imageio::GreyImage out;
  out.width = image->width;
  out.height = image->height;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  // Starting at 1e-6 keeps the divisor above zero when the enhanced plane is all zero. A value at
  // half the peak magnitude reaches the ends of the scale. For example, with hi 2, v 1 gives 128 +
  // 127 = 255 and v -1 gives 1; larger magnitudes are clamped.
  float hi = 1e-6f;
  for (float v : enhanced.values)
    hi = std::max(hi, std::fabs(v));
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    const int x = static_cast<int>(i % out.width), y = static_cast<int>(i / out.width);
    out.pixels[i] = mask.At(x, y) ? static_cast<std::uint8_t>(std::clamp(
                                        128 + 127 * enhanced.values[i] / (0.5f * hi), 0.0f, 255.0f))
                                  : 255;
  }
  imageio::WritePng(std::string(argv[2]) + "-enhanced.png", out);
  // The same buffer is redrawn with these grey levels: skeleton 150, crease cell 190, other
  // foreground 235, outside the mask 255. The width test skips the crease lookup when the crease
  // plane is empty. Each crease cell spans crease_cell pixels on a side.
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    const int x = static_cast<int>(i % out.width), y = static_cast<int>(i / out.width);
    const bool crease = creases.width > 0 && creases.at(x / p.crease_cell, y / p.crease_cell);
    out.pixels[i] = skeleton.values[i] ? 150 : (crease ? 190 : (mask.At(x, y) ? 235 : 255));
  }
  // Each minutia is drawn as the outline of a square, keeping only the pixels whose larger offset
  // equals r: radius 3 for endings and 2 for others. A tick is then drawn from 3 to 11 pixels out
  // along the minutia's angle. Pixels that fall outside the picture are skipped.
  for (const Minutia& q : minutiae) {
    const int cx = static_cast<int>(q.x), cy = static_cast<int>(q.y);
    const int r = q.type == MinutiaType::kEnding ? 3 : 2;
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
        if (cx + dx >= 0 && cy + dy >= 0 && cx + dx < out.width && cy + dy < out.height) {
          out.pixels[static_cast<std::size_t>(cy + dy) * out.width + cx + dx] = 0;
        }
      }
    }
    for (int k = 3; k < 12; ++k) {
      const int x = static_cast<int>(std::lround(q.x + k * std::cos(q.angle)));
      const int y = static_cast<int>(std::lround(q.y + k * std::sin(q.angle)));
      if (x >= 0 && y >= 0 && x < out.width && y < out.height) {
        out.pixels[static_cast<std::size_t>(y) * out.width + x] = 0;
      }
    }
  }
  imageio::WritePng(std::string(argv[2]) + "-skeleton.png", out);
  // The picture with the mask (outside faded) beside the ridge pattern's share on every block
  // (without the noise correction).
  const BytePlane all(field.cos2.width, field.cos2.height, 1);
  const FloatPlane share = RidgePatternShare(*image, field, all, 0.0f, p);
  imageio::GreyImage pair;
  pair.width = 2 * out.width;
  pair.height = out.height;
  pair.pixels.resize(static_cast<std::size_t>(pair.width) * pair.height);
  // The left half is the working image, with pixels outside the mask faded to 200 + 0.2·g; for
  // example g 100 gives 220. The right half shows each pixel's block share scaled to 0–255.
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const float g = std::clamp(image->at(x, y), 0.0f, 255.0f);
      const std::size_t row = static_cast<std::size_t>(y) * pair.width;
      pair.pixels[row + x] = static_cast<std::uint8_t>(mask.At(x, y) ? g : 200 + 0.2f * g);
      pair.pixels[row + out.width + x] =
          static_cast<std::uint8_t>(255 * share.clamped(x / field.block, y / field.block));
    }
  }
  imageio::WritePng(std::string(argv[2]) + "-mask.png", pair);
  {
    // Block shares are split by the mask's block flag. The quantile helper sorts in place and
    // takes the element at floor(f·(n−1)); for example, 11 values at f 0.1 give index 1. An empty
    // group prints -1.
    std::vector<float> in, outside;
    for (int by = 0; by < share.height; ++by) {
      for (int bx = 0; bx < share.width; ++bx)
        (mask.blocks.at(bx, by) ? in : outside).push_back(share.at(bx, by));
    }
    auto q = [](std::vector<float>& v, double f) {
      if (v.empty()) return -1.0f;
      std::sort(v.begin(), v.end());
      return v[static_cast<std::size_t>(f * (v.size() - 1))];
    };
    std::printf("share in mask p10 %.3f p50 %.3f p90 %.3f; outside p50 %.3f p90 %.3f\n", q(in, 0.1),
                q(in, 0.5), q(in, 0.9), q(outside, 0.5), q(outside, 0.9));
  }
  return 0;
}
