#pragma once
// The engine's view of a synthetic set: minutiae, quality codes and verification accuracy.

#include <array>
#include <vector>

#include <fpsynth/fpsynth.h>

namespace fpsynth_bench {

struct ErrorRates {
  int genuine = 0;
  int impostor = 0;
  double eer = 0.0;           // where false matches and false non-matches are equally likely
  double fnmr_at_fmr1 = 0.0;  // false non-matches at a false-match rate of at most 1 %
};

struct EngineFigures {
  int impressions = 0;
  double mean_minutiae = 0.0;  // as the extractor finds them, before the feature set's cap
  int min_minutiae = 0;
  int max_minutiae = 0;
  std::array<int, 8> image_quality_codes{};  // impressions with each image-quality code
  int created = 0;                           // feature set made
  int accepted = 0;                          // feature set made and image quality code 0 (OK)
  ErrorRates first_impressions;  // genuine: all pairs of a finger; impostor: first impressions
  ErrorRates all_pairs;          // genuine as above; impostor: every cross-finger pair
  double seconds = 0.0;
  bool ok = false;  // false when the engine could not be started
};

// Runs the engine over every impression with `threads` workers (each its own contexts).
EngineFigures MeasureWithEngine(const std::vector<fpsynth::SyntheticFinger>& set, int threads);

}  // namespace fpsynth_bench
