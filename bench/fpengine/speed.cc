// Speed of the engine: extraction time and comparisons per second.
//
//   fpengine_speed FOLDER [--ppi N] [--stages]
//
// Extraction: every image of the folder, one core, milliseconds per image (median and mean).
// Comparisons: one probe against every enrolled template of the folder, repeated; on one
// thread and on two (each its own context): through McVerifyFeatures (the template's bytes
// checked on every call) and through McIdentifyFeatures (templates checked once, in a gallery,
// at the default security level). McIdentifyFeatures also against the other fingers' templates
// only: in a gallery of many people nearly every template is another finger, while here each
// finger has eight impressions, the probe among them. Then the cost of one genuine comparison,
// where the time of a comparison goes (local stage, relaxation, pairing; the fastest of five
// passes over all pairs, one thread), and the cost of an identification's first look.
// With --stages only the extraction and that last split are measured.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calibration.h"
#include "fpengine/fx.h"
#include "fpengine/mc.h"
#include "fpengine/sample_file.h"
#include "local_pairs.h"
#include "matcher.h"
#include "params.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// CPU time of the calling thread: the figures stay meaningful on a machine shared with other
// work (wall-clock figures are printed beside them).
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

struct Count {
  long comparisons = 0;
  double cpu_seconds = 0;
};

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Which templates each probe is compared with.
enum class Against {
  kAll,           // every template of the folder (its own finger's impressions and itself too)
  kOtherFingers,  // the templates of the other fingers: what nearly all of a large gallery is
  kGenuine,       // its own finger's impressions only
};

// The templates of finger[p]: [lo, hi) (the folder's files are sorted, so a finger's are
// together).
std::pair<int, int> FingerRange(const std::vector<int>& finger, int p) {
  int lo = p, hi = p + 1;
  while (lo > 0 && finger[lo - 1] == finger[p])
    --lo;
  while (hi < static_cast<int>(finger.size()) && finger[hi] == finger[p])
    ++hi;
  return {lo, hi};
}

// Compares probes round-robin against the templates for `seconds`; returns comparisons made.
// With a gallery (holding the same templates) through McIdentifyFeatures, else one
// McVerifyFeatures call a template.
Count CompareFor(const std::vector<std::vector<std::uint8_t>>& sets, int first_probe,
                 double seconds, Against against, const std::vector<int>& finger,
                 McGallery gallery = nullptr) {
  McHandle mc = nullptr;
  McCreateContext(&mc);
  long count = 0;
  const int n = static_cast<int>(sets.size());
  std::vector<double> scores(sets.size());
  std::vector<int> decisions(sets.size());
  const auto start = Clock::now();
  const double cpu_start = ThreadSeconds();
  for (int p = first_probe;; p = (p + 1) % n) {
    const auto [lo, hi] = FingerRange(finger, p);
    // The probe's ranges of templates.
    std::vector<std::pair<int, int>> ranges;
    if (against == Against::kAll) ranges = {{0, n}};
    if (against == Against::kOtherFingers) ranges = {{0, lo}, {hi, n}};
    if (against == Against::kGenuine) ranges = {{lo, hi}};
    const int size = static_cast<int>(sets[p].size());
    for (const auto& [first, last] : ranges) {
      if (gallery) {
        McIdentifyFeatures(mc, gallery, first, last - first, size, sets[p].data(), scores.data(),
                           decisions.data());
        count += last - first;
        continue;
      }
      for (int t = first; t < last; ++t) {
        double score;
        int decision;
        McVerifyFeatures(mc, static_cast<int>(sets[t].size()), sets[t].data(), size, sets[p].data(),
                         0, nullptr, nullptr, nullptr, &score, &decision);
        ++count;
      }
    }
    if (Seconds(Clock::now() - start) >= seconds) break;
  }
  const double cpu = ThreadSeconds() - cpu_start;
  McCloseContext(mc);
  return {count, cpu};
}

// One thread, then two at once (each its own context).
void ReportThroughput(const char* how, const std::vector<std::vector<std::uint8_t>>& sets,
                      const std::vector<int>& finger, Against against, McGallery gallery) {
  const double seconds = 2.0;
  const char* whom = against == Against::kAll ? "all templates" : "other fingers' templates";
  const Count one = CompareFor(sets, 0, seconds, against, finger, gallery);
  std::printf(
      "  %s, one probe against %s, one thread: %.0f comparisons/s (wall), %.0f per CPU "
      "second\n",
      how, whom, one.comparisons / seconds, one.comparisons / one.cpu_seconds);
  std::vector<Count> counts(2);
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < 2; ++t) {
    pool.emplace_back(
        [&, t] { counts[t] = CompareFor(sets, t * 7, seconds, against, finger, gallery); });
  }
  for (auto& th : pool)
    th.join();
  const double wall = Seconds(Clock::now() - start);
  const long both = counts[0].comparisons + counts[1].comparisons;
  std::printf(
      "  %s, against %s, two threads: %.0f comparisons/s (wall); two cores at full "
      "use: %.0f/s\n",
      how, whom, both / wall,
      counts[0].comparisons / counts[0].cpu_seconds +
          counts[1].comparisons / counts[1].cpu_seconds);
}

// Fastest of five passes of `compare(a, b)` over all ordered pairs: microseconds a pair.
template <class F>
double MicrosecondsPerPair(const std::vector<fpengine::MatchSet>& sets, F compare) {
  double best = 1e30;
  for (int pass = 0; pass < 5; ++pass) {
    const double t0 = ThreadSeconds();
    for (const auto& a : sets) {
      for (const auto& b : sets)
        compare(a, b);
    }
    best = std::min(best, ThreadSeconds() - t0);
  }
  return 1e6 * best / (static_cast<double>(sets.size()) * sets.size());
}

void ReportStages(const std::vector<std::vector<std::uint8_t>>& bytes,
                  const std::vector<int>& finger) {
  std::vector<fpengine::MatchSet> sets(bytes.size());
  for (std::size_t k = 0; k < bytes.size(); ++k)
    fpengine::ParseFeatureSet(bytes[k], sets[k]);
  const fpengine::MatchParams full = fpengine::DefaultParams().match;
  fpengine::MatchParams relaxed = full;
  relaxed.consolidation = 0;  // relaxation score only: no pairing
  fpengine::MatchScratch scratch;
  fpengine::LocalScratch local;
  std::vector<fpengine::LocalPair> top;
  volatile float sink = 0;
  const double t_local = MicrosecondsPerPair(sets, [&](const auto& a, const auto& b) {
    sink =
        sink + static_cast<float>(fpengine::SelectLocalPairs(a, b, full, 8, local, top, nullptr));
  });
  const double t_relaxed = MicrosecondsPerPair(sets, [&](const auto& a, const auto& b) {
    sink = sink + fpengine::MatchSets(a, b, relaxed, scratch).raw;
  });
  const double t_full = MicrosecondsPerPair(sets, [&](const auto& a, const auto& b) {
    sink = sink + fpengine::MatchSets(a, b, full, scratch).raw;
  });
  std::printf(
      "  one comparison (all pairs, fastest of five passes): %.2f us; local stage %.2f us, "
      "relaxation %.2f us, pairing %.2f us\n",
      t_full, t_local, t_relaxed - t_local, t_full - t_relaxed);
  // An identification's first look, and the share of different fingers' pairs it settles at
  // the default security level.
  const double t_look = MicrosecondsPerPair(sets, [&](const auto& a, const auto& b) {
    sink = sink + fpengine::FirstLook(a, b, full, scratch);
  });
  const float floor = fpengine::FirstLookFloor(MC_DEFAULT_SECURITY_LEVEL);
  long impostors = 0, settled = 0;
  for (std::size_t p = 0; p < sets.size(); ++p) {
    for (std::size_t t = 0; t < sets.size(); ++t) {
      if (finger[p] == finger[t]) continue;
      ++impostors;
      settled += fpengine::FirstLook(sets[t], sets[p], full, scratch) < floor;
    }
  }
  std::printf(
      "  first look of an identification: %.2f us; at level %g it settles %.1f %% of the pairs of "
      "different fingers\n",
      t_look, MC_DEFAULT_SECURITY_LEVEL, 100.0 * settled / std::max(1L, impostors));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--ppi N] [--stages]\n", argv[0]);
    return 2;
  }
  int ppi = 500;
  bool stages_only = false;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--ppi" && i + 1 < argc) ppi = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--stages") stages_only = true;
  }
  FxInit();
  McInit();
  FxHandle fx = nullptr;
  FxCreateContext(&fx);
  int size = 0;
  FxGetFeaturesLen(FX_PURPOSE_VERIFICATION, &size, nullptr);
  std::vector<std::vector<std::uint8_t>> samples;
  std::vector<int> finger;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(argv[1]))
    files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    auto s = fpengine::SampleFromImageFile(f, ppi);
    if (!s.ok()) continue;
    samples.push_back(std::move(s.sample));
    finger.push_back(std::atoi(f.filename().string().c_str()));
  }
  if (samples.empty()) {
    std::fprintf(stderr, "no images in %s\n", argv[1]);
    return 1;
  }
  std::vector<std::vector<std::uint8_t>> sets;
  std::vector<double> ms;
  for (int round = 0; round < 3; ++round) {
    for (const auto& s : samples) {
      std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
      int iq, fq, created;
      const double t0 = ThreadSeconds();
      FxExtractFeatures(fx, static_cast<int>(s.size()), s.data(), FX_PURPOSE_VERIFICATION, size,
                        out.data(), &iq, &fq, &created);
      ms.push_back(1000 * (ThreadSeconds() - t0));
      if (round == 0) sets.push_back(std::move(out));
    }
  }
  std::sort(ms.begin(), ms.end());
  double mean = 0;
  for (double v : ms)
    mean += v;
  mean /= ms.size();
  std::printf(
      "%s: %zu images\n  extraction (thread CPU time, one core): median %.2f ms, mean %.2f ms, "
      "max %.2f ms per image\n",
      argv[1], samples.size(), ms[ms.size() / 2], mean, ms.back());

  if (stages_only) {
    ReportStages(sets, finger);
    FxCloseContext(fx);
    McTerminate();
    FxTerminate();
    return 0;
  }
  ReportThroughput("McVerifyFeatures", sets, finger, Against::kAll, nullptr);
  McGallery gallery = nullptr;
  McCreateGallery(&gallery);
  for (const auto& t : sets) {
    int index = 0;
    McAddToGallery(gallery, static_cast<int>(t.size()), t.data(), &index);
  }
  ReportThroughput("McIdentifyFeatures", sets, finger, Against::kAll, gallery);
  ReportThroughput("McIdentifyFeatures", sets, finger, Against::kOtherFingers, gallery);
  McCloseGallery(gallery);
  const double seconds = 2.0;
  const Count gen = CompareFor(sets, 0, seconds, Against::kGenuine, finger);
  std::printf("  genuine comparisons only: %.1f us CPU each\n",
              1e6 * gen.cpu_seconds / gen.comparisons);
  ReportStages(sets, finger);
  std::printf(
      "  (machine load average at the end: see uptime; wall figures suffer from other work)\n");
  FxCloseContext(fx);
  McTerminate();
  FxTerminate();
  return 0;
}
