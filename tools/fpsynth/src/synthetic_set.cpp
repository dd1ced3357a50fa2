// Numbered sets of fingers and impressions, shared out among worker threads.

#include <algorithm>
#include <atomic>
#include <thread>

#include <fpsynth/fpsynth.h>

#include "rng.h"

namespace fpsynth {

namespace {
// Impression i uses label 0x1000 + i under the finger's master seed.
constexpr std::uint64_t kImpressionLabel = 0x1000;
}

std::uint64_t MasterSeed(std::uint64_t set_seed, int finger) {
  return DeriveSeed(set_seed, static_cast<std::uint64_t>(finger));
}

std::uint64_t ImpressionSeed(std::uint64_t set_seed, int finger, int impression) {
  // Impression seeds derive from the master seed, so they depend on the set seed and finger number
  // but not on how many impressions are requested.
  return DeriveSeed(MasterSeed(set_seed, finger),
                    kImpressionLabel + static_cast<std::uint64_t>(impression));
}

SyntheticFinger GenerateFinger(std::uint64_t set_seed, int finger, int impressions,
                               const ImpressionOptions& options) {
  SyntheticFinger f;
  // Out-of-range arguments or invalid options give an empty SyntheticFinger rather than an error.
  if (finger < 1 || finger > kMaxFingers || impressions < 1 || impressions > kMaxImpressions ||
      !ValidOptions(options)) {
    return f;
  }
  const std::uint64_t seed = MasterSeed(set_seed, finger);
  f.finger_class = DrawFingerClass(seed);
  f.master = GenerateMaster(seed, f.finger_class);
  // Impressions are numbered from 1, and that number is the label ImpressionSeed uses.
  for (int i = 1; i <= impressions; ++i) {
    f.impressions.push_back(
        RenderImpression(f.master, ImpressionSeed(set_seed, finger, i), options));
  }
  return f;
}

std::vector<SyntheticFinger> GenerateSet(std::uint64_t set_seed, int fingers, int impressions,
                                         const ImpressionOptions& options, int threads) {
  if (fingers < 1 || fingers > kMaxFingers || impressions < 1 || impressions > kMaxImpressions ||
      !ValidOptions(options)) {
    return {};
  }
  std::vector<SyntheticFinger> set(static_cast<std::size_t>(fingers));
  // Each finger depends only on its own seeds, so which worker makes it does not matter.
  std::atomic<int> next{0};
  auto work = [&] {
    // Each worker claims the next index from the shared atomic counter, so no finger is made
    // twice. A worker stops at the first claimed index past the end.
    for (int i = next++; i < fingers; i = next++) {
      set[static_cast<std::size_t>(i)] = GenerateFinger(set_seed, i + 1, impressions, options);
    }
  };
  // There are never more workers than fingers, and a threads value below 1 still gives one worker.
  const int workers = std::clamp(threads, 1, fingers);
  {
    // The calling thread is one of the workers. The jthreads join when the pool leaves this scope,
    // so set is complete before it is returned.
    std::vector<std::jthread> pool;
    for (int t = 1; t < workers; ++t)
      pool.emplace_back(work);
    work();
  }
  return set;
}

}  // namespace fpsynth
