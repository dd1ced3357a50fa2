// Realism figures of a synthetic set.
//
//   fpsynth_bench [--seed S] [--fingers N] [--impressions M] [--size WxH] [--grid FILE.png]
//
// Generates the set (default 20 fingers x 8 impressions, seed 7, 388x374) on two threads and
// prints the time taken, the classes drawn, and the ridge period of masters and impressions (real
// prints at 500 ppi: about 8 to 12 pixels). Built with the engine, it also prints the minutiae
// the engine finds per impression, the share of impressions its quality check accepts, and its
// EER on the set. --grid writes a picture of the first three fingers: each row the master and
// four impressions.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include <fpsynth/fpsynth.h>
#include <fpsynth/ridge_period.h>

#include "contact_sheet.h"
#ifdef FPSYNTH_BENCH_WITH_ENGINE
#include "engine_figures.h"
#endif

namespace {

constexpr int kThreads = 2;
constexpr int kGridFingers = 3;
constexpr int kGridImpressions = 4;

struct Arguments {
  std::uint64_t seed = 7;
  int fingers = 20;
  int impressions = 8;
  fpsynth::ImpressionOptions options;
  std::string grid;
};

// Reads the arguments as name and value pairs from argv[1] on, and returns false on an unknown
// name or a bad --size. The final parity check rejects a trailing name with no value: with argc 4,
// argv[3] is left over and 4 % 2 is 0. Non-numeric counts become 0 with no error here;
// out-of-range values show up later as an empty set.
bool Parse(int argc, char** argv, Arguments& a) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--seed") {
      a.seed = std::strtoull(value, nullptr, 10);
    } else if (name == "--fingers") {
      a.fingers = std::atoi(value);
    } else if (name == "--impressions") {
      a.impressions = std::atoi(value);
    } else if (name == "--size") {
      // "388x374" gives width 388 and height 374; anything that yields fewer than two numbers
      // fails the parse.
      if (std::sscanf(value, "%dx%d", &a.options.width, &a.options.height) != 2) return false;
    } else if (name == "--grid") {
      a.grid = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

// `mean` holds a running sum until Print divides it by `measured`. `lowest` starts at 1e9 so the
// first measured value replaces it.
struct PeriodSummary {
  double mean = 0, lowest = 1e9, highest = 0;
  int measured = 0;
  void Add(const fpsynth::RidgePeriod& p) {
    // Pictures where no block was measured are skipped, so they count toward Print's total but not
    // toward `measured`.
    if (p.blocks == 0) return;
    mean += p.mean_pixels;
    lowest = std::min(lowest, p.mean_pixels);
    highest = std::max(highest, p.mean_pixels);
    ++measured;
  }
  void Print(const char* what, int total) const {
    // With nothing measured, 0 is printed in place of the mean and the untouched 1e9 minimum.
    std::printf("  %-12s mean %.2f px  (per picture %.2f .. %.2f; %d of %d measured)\n", what,
                measured ? mean / measured : 0.0, measured ? lowest : 0.0, highest, measured,
                total);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: fpsynth_bench [--seed S] [--fingers N] [--impressions M] [--size WxH] "
                 "[--grid FILE.png]\n");
    return 2;
  }
  // Wall time and std::clock processor time are both taken, because generation runs on kThreads
  // workers.
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  const auto set =
      fpsynth::GenerateSet(args.seed, args.fingers, args.impressions, args.options, kThreads);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu_seconds = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  if (set.empty()) {
    std::fprintf(stderr, "fpsynth_bench: counts or size out of range\n");
    return 2;
  }
  std::printf("Synthetic set: %d fingers x %d impressions, %dx%d, seed %llu\n", args.fingers,
              args.impressions, args.options.width, args.options.height,
              static_cast<unsigned long long>(args.seed));
  // Each finger contributes its master plus its impressions, so the default 20 x (8 + 1) spreads
  // the processor time over 180 pictures.
  std::printf("  generated in %.2f s on %d threads, %.2f s of processor time (%.1f ms a picture)\n",
              seconds, kThreads, cpu_seconds,
              1000.0 * cpu_seconds / (args.fingers * (args.impressions + 1)));

  // There is one slot per FingerClass value from 0 to 4, indexed by the cast class and labelled by
  // FingerClassName when printed.
  std::array<int, 5> classes{};
  PeriodSummary masters, impressions;
  for (const fpsynth::SyntheticFinger& f : set) {
    ++classes[static_cast<std::size_t>(f.finger_class)];
    masters.Add(fpsynth::MeasureRidgePeriod(f.master));
    for (const imageio::GreyImage& image : f.impressions) {
      impressions.Add(fpsynth::MeasureRidgePeriod(image));
    }
  }
  std::printf("  classes:");
  for (std::size_t c = 0; c < classes.size(); ++c) {
    // A comma follows every class except the last, which ends the line.
    std::printf(" %s %d%s",
                std::string(fpsynth::FingerClassName(static_cast<fpsynth::FingerClass>(c))).c_str(),
                classes[c], c + 1 < classes.size() ? "," : "\n");
  }
  std::printf("Ridge period (real prints at 500 ppi: about 8 to 12 px)\n");
  masters.Print("masters", args.fingers);
  impressions.Print("impressions", args.fingers * args.impressions);

#ifdef FPSYNTH_BENCH_WITH_ENGINE
  // This block is compiled only when FPSYNTH_BENCH_WITH_ENGINE is defined. It measures the same
  // set with the same worker count.
  const fpsynth_bench::EngineFigures e = fpsynth_bench::MeasureWithEngine(set, kThreads);
  if (!e.ok) {
    std::printf("Engine: could not be started\n");
  } else {
    std::printf("Engine (%.1f s)\n", e.seconds);
    std::printf("  minutiae per impression: mean %.1f, min %d, max %d\n", e.mean_minutiae,
                e.min_minutiae, e.max_minutiae);
    std::printf("  image quality codes:");
    for (std::size_t q = 0; q < e.image_quality_codes.size(); ++q) {
      std::printf(" %zu:%d", q, e.image_quality_codes[q]);
    }
    // The share is guarded so that an empty impression count prints 0 % instead of dividing by
    // zero.
    std::printf(
        "\n  feature set made: %d of %d; accepted (made, image quality OK): %d of %d "
        "(%.1f %%)\n",
        e.created, e.impressions, e.accepted, e.impressions,
        e.impressions ? 100.0 * e.accepted / e.impressions : 0.0);
    auto print_rates = [](const char* what, const fpsynth_bench::ErrorRates& r) {
      // The rates are fractions shown as percentages, so an eer of 0.0123 prints as 1.23 %.
      std::printf("  %s: %d genuine, %d impostor: EER %.2f %%, FNMR at FMR<=1 %% %.2f %%\n", what,
                  r.genuine, r.impostor, 100.0 * r.eer, 100.0 * r.fnmr_at_fmr1);
    };
    print_rates("first impressions", e.first_impressions);
    print_rates("all cross-finger ", e.all_pairs);
  }
#else
  std::printf("Engine: not built, no minutiae, quality or EER figures\n");
#endif

  if (!args.grid.empty()) {
    // Only the first kGridFingers fingers are copied, or the whole set if it is smaller. The
    // std::ptrdiff_t min keeps the iterator offset within the set.
    const std::vector<fpsynth::SyntheticFinger> shown(
        set.begin(), set.begin() + std::min<std::ptrdiff_t>(kGridFingers, std::ssize(set)));
    const std::string error =
        imageio::WritePng(args.grid, fpsynth_bench::ContactSheet(shown, kGridImpressions));
    // WritePng reports failure as non-empty text. Exit status 1 keeps a write failure apart from
    // the usage and range errors, which return 2.
    if (!error.empty()) {
      std::fprintf(stderr, "fpsynth_bench: %s: %s\n", args.grid.c_str(), error.c_str());
      return 1;
    }
    std::printf("Grid of %d fingers (master and %d impressions each) written to %s\n",
                static_cast<int>(shown.size()), kGridImpressions, args.grid.c_str());
  }
  return 0;
}
