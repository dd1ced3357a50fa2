// One probe against a gallery of many templates (identification).
//
//   fpengine_gallery [--size N] [--fingers N] [--check N] [--seconds S] [--cache FILE]
//                    [--real FOLDER[:PPI]]... [--passes N]
//
// Builds a gallery of --size templates (100,000) from --fingers distinct synthetic fingers
// (1,000; made once with fpsynth and cached in FILE, by default in the working folder), or from
// the fingers of the --real folders (templates of impressions 1-4, impression 5 the probe), each
// finger placed again, turned and moved, for the rest (gallery_templates.h). Prints:
// - the time to add a template (thread CPU time; the first and the last tenth apart, to show
//   that adding stays linear) and the memory per template: bytes the gallery's store holds and
//   the resident memory's growth while the gallery filled, each over the count;
// - comparisons per second at the default security level, one probe against the whole
//   gallery in pieces of 500 (as the program searches), on one thread and on two (each its own
//   context, pieces claimed in turn): wall and per CPU second, the best of three runs;
// - decisions that differ from one McVerifyFeatures call a template (must be 0), over --check
//   templates (all by default) for five probes, those of the probe's own finger apart, and
//   scores that differ where not settled.
// Figures are depressed when other work shares the machine: take the best of several runs.
// --passes N replaces the timed runs: each piece searched N times on one thread with each of four
// probes, the fastest pass of each piece counted (ReportPasses), for A/B figures on a busy machine.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "feature_set.h"
#include "fpengine/fx.h"
#include "fpengine/mc.h"
#include "gallery_templates.h"
#include "packed_gallery.h"

namespace {

using Clock = std::chrono::steady_clock;
using fpbench::Bytes;

constexpr int kPiece = 500;  // templates a McIdentifyFeatures call, as the program's search

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double ResidentBytes() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      in >> kb;
      return kb * 1024;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

struct Run {
  long comparisons = 0;
  double cpu = 0;
};

// Probes (round robin from `first_probe`) against the gallery for `seconds`, pieces claimed from
// `next` (shared by the threads of one run).
Run Search(McGallery gallery, int size, const std::vector<Bytes>& probes, int first_probe,
           double seconds, std::atomic<long>& next) {
  McHandle mc = nullptr;
  McCreateContext(&mc);
  std::vector<double> scores(kPiece);
  std::vector<int> decisions(kPiece);
  const long pieces = (size + kPiece - 1) / kPiece;
  Run r;
  const double cpu0 = ThreadSeconds();
  const auto start = Clock::now();
  for (;;) {
    const long q = next.fetch_add(1);
    const int probe = static_cast<int>((first_probe + q / pieces) % probes.size());
    const int first = static_cast<int>(q % pieces) * kPiece;
    const int count = std::min(kPiece, size - first);
    const Bytes& p = probes[static_cast<std::size_t>(probe)];
    McIdentifyFeatures(mc, gallery, first, count, static_cast<int>(p.size()), p.data(),
                       scores.data(), decisions.data());
    r.comparisons += count;
    if (std::chrono::duration<double>(Clock::now() - start).count() >= seconds) break;
  }
  r.cpu = ThreadSeconds() - cpu0;
  McCloseContext(mc);
  return r;
}

void ReportSpeed(McGallery gallery, int size, const std::vector<Bytes>& probes, double seconds) {
  double best_one = 0, best_one_cpu = 0, best_two = 0, best_two_cpu = 0;
  for (int run = 0; run < 3; ++run) {
    std::atomic<long> next{0};
    const auto t0 = Clock::now();
    const Run one = Search(gallery, size, probes, run, seconds, next);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    best_one = std::max(best_one, one.comparisons / wall);
    best_one_cpu = std::max(best_one_cpu, one.comparisons / one.cpu);
    std::atomic<long> shared{0};
    Run runs[2];
    const auto t1 = Clock::now();
    {
      std::jthread helper([&] { runs[1] = Search(gallery, size, probes, run, seconds, shared); });
      runs[0] = Search(gallery, size, probes, run, seconds, shared);
    }
    const double wall2 = std::chrono::duration<double>(Clock::now() - t1).count();
    best_two = std::max(best_two, (runs[0].comparisons + runs[1].comparisons) / wall2);
    best_two_cpu = std::max(best_two_cpu,
                            runs[0].comparisons / runs[0].cpu + runs[1].comparisons / runs[1].cpu);
  }
  std::printf(
      "comparisons per second at level %g (best of 3 runs of %.1f s):\n"
      "  one thread:  %.0f (wall), %.0f per CPU second\n"
      "  two threads: %.0f (wall), %.0f with both cores at full use (sum of per-CPU rates)\n",
      MC_DEFAULT_SECURITY_LEVEL, seconds, best_one, best_one_cpu, best_two, best_two_cpu);
}

// Each piece of the gallery searched `passes` times with each of the first four probes on one
// thread; the fastest of each piece's passes summed: a figure that other work on the machine
// moves less than a rate (it only ever slows a pass down).
void ReportPasses(McGallery gallery, int size, const std::vector<Bytes>& probes, int passes) {
  McHandle mc = nullptr;
  McCreateContext(&mc);
  std::vector<double> scores(kPiece);
  std::vector<int> decisions(kPiece);
  long comparisons = 0, matches = 0;
  double fastest_sum = 0;
  const std::size_t used = std::min<std::size_t>(4, probes.size());
  for (std::size_t probe = 0; probe < used; ++probe) {
    const Bytes& p = probes[probe];
    for (int first = 0; first < size; first += kPiece) {
      const int count = std::min(kPiece, size - first);
      double fastest = 1e30;
      for (int pass = 0; pass < passes; ++pass) {
        const double cpu0 = ThreadSeconds();
        McIdentifyFeatures(mc, gallery, first, count, static_cast<int>(p.size()), p.data(),
                           scores.data(), decisions.data());
        fastest = std::min(fastest, ThreadSeconds() - cpu0);
      }
      fastest_sum += fastest;
      comparisons += count;
      for (int k = 0; k < count; ++k)
        matches += decisions[static_cast<std::size_t>(k)];
    }
  }
  std::printf(
      "%zu probes, the fastest of %d passes a piece, one thread: %ld comparisons, %ld matches, "
      "%.3f us a comparison (CPU), %.0f per CPU second\n",
      used, passes, comparisons, matches, 1e6 * fastest_sum / static_cast<double>(comparisons),
      static_cast<double>(comparisons) / fastest_sum);
  McCloseContext(mc);
}

// Decisions (and scores of templates not settled) against one McVerifyFeatures call each.
void ReportAgreement(McGallery gallery, const std::vector<Bytes>& bases,
                     const std::vector<Bytes>& probes, int size, int check) {
  McHandle mc = nullptr, verify = nullptr;
  McCreateContext(&mc);
  McCreateContext(&verify);
  const int step = std::max(1, size / std::max(1, check));
  long compared = 0, decisions_differ = 0, scores_differ = 0, matches = 0, settled = 0;
  long both_one = 0;  // no likeness at all: score 1 either way (mostly settled by the first look)
  long genuine = 0, genuine_differ = 0;
  std::vector<double> scores(kPiece);
  std::vector<int> decisions(kPiece);
  // The four probes of the timed passes and one from the middle; probe f is of the finger of
  // base template f.
  const int count_probes = static_cast<int>(probes.size());
  for (int probe : {0, 1, 2, 3, count_probes / 2}) {
    if (probe >= count_probes) continue;
    const Bytes& p = probes[static_cast<std::size_t>(probe)];
    for (int first = 0; first < size; first += kPiece) {
      const int count = std::min(kPiece, size - first);
      McIdentifyFeatures(mc, gallery, first, count, static_cast<int>(p.size()), p.data(),
                         scores.data(), decisions.data());
      for (int k = 0; k < count; ++k) {
        if ((first + k) % step != 0) continue;
        const Bytes t = fpbench::PlacedTemplate(bases, static_cast<std::uint64_t>(first + k));
        double score = 1;
        int decision = 0;
        McVerifyFeatures(verify, static_cast<int>(t.size()), t.data(), static_cast<int>(p.size()),
                         p.data(), 0, nullptr, nullptr, nullptr, &score, &decision);
        ++compared;
        matches += decision;
        const bool differ = decision != decisions[static_cast<std::size_t>(k)];
        decisions_differ += differ;
        if (static_cast<std::size_t>(first + k) % bases.size() == static_cast<std::size_t>(probe)) {
          ++genuine;
          genuine_differ += differ;
        }
        const bool was_settled = scores[static_cast<std::size_t>(k)] == 1.0 && score != 1.0;
        settled += was_settled;
        both_one += scores[static_cast<std::size_t>(k)] == 1.0 && score == 1.0;
        scores_differ += !was_settled && score != scores[static_cast<std::size_t>(k)];
      }
    }
  }
  std::printf(
      "against one McVerifyFeatures call a template: %ld pairs (five probes; %ld of the probe's "
      "own finger), %ld matches;\n"
      "  decisions that differ: %ld (of the probe's own finger: %ld); scores that differ where not "
      "settled: %ld; settled by the first look (score 1, verification's below 1): %ld (%.1f %%); "
      "score 1 either way: %ld (%.1f %%)\n",
      compared, genuine, matches, decisions_differ, genuine_differ, scores_differ, settled,
      100.0 * settled / std::max(1L, compared), both_one,
      100.0 * both_one / std::max(1L, compared));
  McCloseContext(verify);
  McCloseContext(mc);
}

}  // namespace

int main(int argc, char** argv) {
  int size = 100000, fingers = 1000, check = 0, passes = 0;
  double seconds = 2.0;
  std::string cache;
  std::vector<std::string> real;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--size") {
      size = std::atoi(v.c_str());
    } else if (a == "--fingers") {
      fingers = std::atoi(v.c_str());
    } else if (a == "--check") {
      check = std::atoi(v.c_str());
    } else if (a == "--seconds") {
      seconds = std::atof(v.c_str());
    } else if (a == "--cache") {
      cache = v;
    } else if (a == "--passes") {
      passes = std::atoi(v.c_str());
    } else if (a == "--real") {
      real.push_back(v);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  size = std::clamp(size, 1, MC_MAX_GALLERY_SIZE);
  if (check <= 0) check = size;
  if (cache.empty()) cache = "fpengine_gallery_fingers_" + std::to_string(fingers) + ".bin";
  FxInit();
  McInit();
  const auto made = Clock::now();
  const fpbench::Fingers f = real.empty() ? fpbench::LoadOrMakeFingers(20261213, fingers, 2, cache)
                                          : fpbench::RealFingers(real);
  if (!real.empty()) cache = "none, real prints";
  if (f.templates.empty()) {
    std::fprintf(stderr, "no synthetic fingers\n");
    return 1;
  }
  double minutiae = 0;
  for (const Bytes& t : f.templates)
    minutiae += t[4];
  std::printf(
      "%zu distinct fingers (%.1f s to make or read, cache %s), %.1f minutiae a template; "
      "gallery of %d\n",
      f.templates.size(), std::chrono::duration<double>(Clock::now() - made).count(), cache.c_str(),
      minutiae / f.templates.size(), size);

  // The templates' bytes are made before the gallery grows, so that its growth is its own.
  std::vector<Bytes> all(static_cast<std::size_t>(size));
  for (int k = 0; k < size; ++k)
    all[static_cast<std::size_t>(k)] =
        fpbench::PlacedTemplate(f.templates, static_cast<std::uint64_t>(k));
  McGallery gallery = nullptr;
  McCreateGallery(&gallery);
  const double rss0 = ResidentBytes();
  const int tenth = std::max(1, size / 10);
  double first_tenth = 0, last_tenth = 0;
  const double add0 = ThreadSeconds();
  for (int k = 0; k < size; ++k) {
    const double t0 = ThreadSeconds();
    int index = -1;
    const Bytes& t = all[static_cast<std::size_t>(k)];
    if (McAddToGallery(gallery, static_cast<int>(t.size()), t.data(), &index) != FP_OK) {
      std::fprintf(stderr, "template %d refused\n", k);
      return 1;
    }
    const double dt = ThreadSeconds() - t0;
    if (k < tenth) first_tenth += dt;
    if (k >= size - tenth) last_tenth += dt;
  }
  const double add = ThreadSeconds() - add0;
  const double rss = ResidentBytes() - rss0;
  all = {};
  fpengine::PackedGallery store;  // the same templates, for the bytes a gallery holds
  for (int k = 0; k < size; ++k)
    store.Add(fpbench::PlacedTemplate(f.templates, static_cast<std::uint64_t>(k)));
  std::printf(
      "adding: %.2f us a template (CPU; first tenth %.2f us, last tenth %.2f us), %.3f s in all\n"
      "memory a template: %.0f bytes held by the gallery's store, %.0f bytes of resident memory "
      "growth (a parsed set: %zu bytes)\n",
      1e6 * add / size, 1e6 * first_tenth / tenth, 1e6 * last_tenth / tenth, add,
      static_cast<double>(store.bytes_held()) / size, rss / size, sizeof(fpengine::MatchSet));
  if (passes > 0) {
    ReportPasses(gallery, size, f.probes, passes);
  } else {
    ReportSpeed(gallery, size, f.probes, seconds);
  }
  ReportAgreement(gallery, f.templates, f.probes, size, check);
  McCloseGallery(gallery);
  McTerminate();
  FxTerminate();
  return 0;
}
