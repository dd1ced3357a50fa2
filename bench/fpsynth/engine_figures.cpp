/*
 * MeasureWithEngine extracts every impression of every finger on `threads` workers, each with its
 * own extraction context, taking indices from a shared atomic counter. It then tallies minutiae
 * counts, image-quality codes, and created and accepted feature sets. Next it compares every
 * unordered pair of impressions the same way with McVerifyFeatures, each worker using its own
 * matching context. The genuine scores are set against two groups of impostor scores, all impostor
 * pairs and only pairs of first impressions, and Rates turns each into an equal error rate and the
 * FNMR at 1 % FMR. The engine is initialised at the start and terminated at the end.
 */
#include "engine_figures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <fpengine/fx.h>
#include <fpengine/mc.h>
#include <fpengine/sample_format.h>

#include "extractor.h"

namespace fpsynth_bench {

namespace {

struct Extracted {
  std::vector<std::uint8_t> features;  // empty when none was made
  int minutiae = 0;
  int image_quality = 0;
};

// Scores are false-match probabilities: smaller is a better match.
ErrorRates Rates(std::vector<double> genuine, std::vector<double> impostor) {
  // With either list empty, only the two counts are filled in.
  ErrorRates r;
  r.genuine = static_cast<int>(genuine.size());
  r.impostor = static_cast<int>(impostor.size());
  if (genuine.empty() || impostor.empty()) return r;
  std::sort(genuine.begin(), genuine.end());
  std::sort(impostor.begin(), impostor.end());
  std::vector<double> thresholds = genuine;
  thresholds.insert(thresholds.end(), impostor.begin(), impostor.end());
  // The threshold -1 lies below every probability, so the sweep always includes FMR 0 with FNMR 1.
  // This keeps fnmr_at_fmr1 at most 1 even when no score threshold reaches 1 % FMR.
  thresholds.push_back(-1.0);
  std::sort(thresholds.begin(), thresholds.end());
  double best_gap = 2.0;
  r.fnmr_at_fmr1 = 1.0;
  // A score at or below `t` counts as a match. For genuine {0.1, 0.3} and impostor {0.2, 0.9}, t =
  // 0.2 gives FMR 0.5 and FNMR 0.5, so the EER is 0.5.
  for (const double t : thresholds) {
    const double fmr = static_cast<double>(std::upper_bound(impostor.begin(), impostor.end(), t) -
                                           impostor.begin()) /
                       static_cast<double>(impostor.size());
    const double fnmr =
        static_cast<double>(genuine.end() - std::upper_bound(genuine.begin(), genuine.end(), t)) /
        static_cast<double>(genuine.size());
    // The strict '<' keeps the lowest threshold among equal gaps.
    if (std::fabs(fmr - fnmr) < best_gap) {
      best_gap = std::fabs(fmr - fnmr);
      r.eer = (fmr + fnmr) / 2;
    }
    if (fmr <= 0.01) r.fnmr_at_fmr1 = std::min(r.fnmr_at_fmr1, fnmr);
  }
  return r;
}

}  // namespace

EngineFigures MeasureWithEngine(const std::vector<fpsynth::SyntheticFinger>& set, int threads) {
  EngineFigures fig;
  const auto start = std::chrono::steady_clock::now();
  // On failed initialisation the figures come back with `ok` not set.
  if (FxInit() != FP_OK || McInit() != FP_OK) return fig;
  int size = 0, second = 0;
  FxGetFeaturesLen(FX_PURPOSE_VERIFICATION, &size, &second);

  // Flat list of impressions: finger f, impression i.
  struct Item {
    std::size_t finger, index;
  };
  std::vector<Item> items;
  for (std::size_t f = 0; f < set.size(); ++f) {
    for (std::size_t i = 0; i < set[f].impressions.size(); ++i)
      items.push_back({f, i});
  }
  std::vector<Extracted> results(items.size());
  // next++ is atomic, so each index is taken by exactly one worker; a worker stops once the index
  // it draws is past the end.
  std::atomic<std::size_t> next{0};
  auto extract = [&] {
    FxHandle fx = nullptr;
    if (FxCreateContext(&fx) != FP_OK) return;
    for (std::size_t k = next++; k < items.size(); k = next++) {
      const imageio::GreyImage& image = set[items[k].finger].impressions[items[k].index];
      const auto sample =
          fpsample::BuildSample({image.width, image.height, fpsynth::kResolutionPpi}, image.pixels);
      // On failure here results[k] keeps its defaults: no features, 0 minutiae and quality code 0.
      if (!sample) continue;
      Extracted& e = results[k];
      const auto view = fpsample::ParseSample(*sample);
      if (!view) continue;
      // Minutiae are counted with the library's own extractor and default parameters, for the
      // figures only. The template itself comes from FxExtractFeatures below.
      const auto minutiae = fpengine::ExtractMinutiae(*view, fpengine::DefaultParams().extraction);
      e.minutiae = minutiae ? static_cast<int>(minutiae->minutiae.size()) : 0;
      std::vector<std::uint8_t> features(static_cast<std::size_t>(size));
      int image_quality = 0, features_quality = 0, created = 0;
      if (FxExtractFeatures(fx, static_cast<int>(sample->size()), sample->data(),
                            FX_PURPOSE_VERIFICATION, size, features.data(), &image_quality,
                            &features_quality, &created) == FP_OK) {
        e.image_quality = image_quality;
        if (created) e.features = std::move(features);
      }
    }
    FxCloseContext(fx);
  };
  {
    // The jthreads join when this block ends, so every result is written before the tally. The
    // calling thread works too, so `threads` of 1 or less means one worker.
    std::vector<std::jthread> pool;
    for (int t = 1; t < threads; ++t)
      pool.emplace_back(extract);
    extract();
  }

  fig.impressions = static_cast<int>(items.size());
  fig.min_minutiae = results.empty() ? 0 : results[0].minutiae;
  double total = 0;
  for (const Extracted& e : results) {
    total += e.minutiae;
    fig.min_minutiae = std::min(fig.min_minutiae, e.minutiae);
    fig.max_minutiae = std::max(fig.max_minutiae, e.minutiae);
    // Codes outside 0..7 are counted in the end bins.
    ++fig.image_quality_codes[static_cast<std::size_t>(std::clamp(e.image_quality, 0, 7))];
    fig.created += e.features.empty() ? 0 : 1;
    fig.accepted += !e.features.empty() && e.image_quality == FX_QUALITY_OK ? 1 : 0;
  }
  fig.mean_minutiae = results.empty() ? 0.0 : total / static_cast<double>(results.size());

  // Comparisons: each unordered pair once; a missing feature set counts as the worst score.
  struct Pair {
    std::size_t a, b;
    bool genuine, first;
  };
  std::vector<Pair> pairs;
  for (std::size_t a = 0; a < items.size(); ++a) {
    for (std::size_t b = a + 1; b < items.size(); ++b) {
      const bool genuine = items[a].finger == items[b].finger;
      // For an impostor pair, `first` marks the one pair between the first impressions of two
      // fingers.
      const bool first = items[a].index == 0 && items[b].index == 0;
      pairs.push_back({a, b, genuine, first});
    }
  }
  // Pairs with a missing feature set or a failed verification keep this 1.0, the worst score.
  std::vector<double> scores(pairs.size(), 1.0);
  // The counter is reset for the second pool; the first pool has already joined.
  next = 0;
  auto compare = [&] {
    McHandle mc = nullptr;
    if (McCreateContext(&mc) != FP_OK) return;
    for (std::size_t k = next++; k < pairs.size(); k = next++) {
      const Extracted& a = results[pairs[k].a];
      const Extracted& b = results[pairs[k].b];
      if (a.features.empty() || b.features.empty()) continue;
      double score = 1.0;
      int decision = 0;
      if (McVerifyFeatures(mc, static_cast<int>(a.features.size()), a.features.data(),
                           static_cast<int>(b.features.size()), b.features.data(), 0, nullptr,
                           nullptr, nullptr, &score, &decision) == FP_OK) {
        scores[k] = score;
      }
    }
    McCloseContext(mc);
  };
  {
    std::vector<std::jthread> pool;
    for (int t = 1; t < threads; ++t)
      pool.emplace_back(compare);
    compare();
  }
  std::vector<double> genuine, impostor_first, impostor_all;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (pairs[k].genuine) {
      genuine.push_back(scores[k]);
    } else {
      impostor_all.push_back(scores[k]);
      if (pairs[k].first) impostor_first.push_back(scores[k]);
    }
  }
  fig.first_impressions = Rates(genuine, impostor_first);
  fig.all_pairs = Rates(genuine, impostor_all);
  McTerminate();
  FxTerminate();
  fig.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fig.ok = true;
  return fig;
}

}  // namespace fpsynth_bench
