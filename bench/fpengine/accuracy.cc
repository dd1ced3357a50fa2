// Accuracy of the engine over a folder of images named FFF_I.ext (finger, impression).
//
//   fpengine_accuracy FOLDER [--ppi N] [--calibrate]
//
// Prints, for the competitions' protocol (genuine: every pair of impressions of a finger;
// impostor: first impressions of different fingers) and for all cross-finger pairs: EER, FNMR at
// FMR 1 % and 0.1 %, and the FMR and FNMR measured with the calibrated score at the security
// levels 1e-2, 1e-3 and 1e-5. Then the enrolment check: templates made from impressions 1-4
// against impressions 5-8, compared with impression 1 alone. --calibrate adds the raw impostor
// score quantiles that the calibration curve is built from.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "calibration.h"
#include "enrolment.h"
#include "feature_extraction.h"
#include "fpengine/sample_file.h"
#include "matcher.h"
#include "param_override.h"
#include "params.h"

namespace fs = std::filesystem;
using namespace fpengine;

namespace {

struct Impression {
  int finger = 0, index = 0;
  std::string name;
  MatchSet set;
  bool created = false;
  int quality = 0;
};

struct Rates {
  double eer = 0, fnmr_at_1 = 0, fnmr_at_01 = 0;
};

// Scores: raw similarities (higher = more alike).
Rates ComputeRates(std::vector<float> gen, std::vector<float> imp) {
  Rates r;
  std::sort(gen.begin(), gen.end());
  std::sort(imp.begin(), imp.end());
  auto fmr = [&](float t) {  // impostors >= t
    return static_cast<double>(imp.end() - std::lower_bound(imp.begin(), imp.end(), t)) /
           imp.size();
  };
  auto fnmr = [&](float t) {  // genuine < t
    return static_cast<double>(std::lower_bound(gen.begin(), gen.end(), t) - gen.begin()) /
           gen.size();
  };
  std::vector<float> ts = gen;
  ts.insert(ts.end(), imp.begin(), imp.end());
  ts.push_back(2.0f);
  std::sort(ts.begin(), ts.end());
  double best = 2;
  r.fnmr_at_1 = r.fnmr_at_01 = 1;
  for (float t : ts) {
    const double a = fmr(t), b = fnmr(t);
    const double gap = std::fabs(a - b);
    if (gap < best) best = gap, r.eer = (a + b) / 2;
    if (a <= 0.01) r.fnmr_at_1 = std::min(r.fnmr_at_1, b);
    if (a <= 0.001) r.fnmr_at_01 = std::min(r.fnmr_at_01, b);
  }
  return r;
}

void PrintLevels(const std::vector<float>& gen, const std::vector<float>& imp) {
  for (double level : {1e-2, 1e-3, 1e-5}) {
    int fm = 0, fnm = 0;
    for (float s : imp)
      fm += FalseMatchProbability(s) <= level;
    for (float s : gen)
      fnm += FalseMatchProbability(s) > level;
    std::printf("    level %-6g FMR %.4f %% (%d/%zu)  FNMR %.2f %% (%d/%zu)\n", level,
                100.0 * fm / imp.size(), fm, imp.size(), 100.0 * fnm / gen.size(), fnm, gen.size());
  }
}

void Report(const char* title, const std::vector<float>& gen, const std::vector<float>& imp) {
  const Rates r = ComputeRates(gen, imp);
  std::printf("  %s: %zu genuine, %zu impostor\n", title, gen.size(), imp.size());
  std::printf("    EER %.2f %%  FNMR@FMR1%% %.2f %%  FNMR@FMR0.1%% %.2f %%\n", 100 * r.eer,
              100 * r.fnmr_at_1, 100 * r.fnmr_at_01);
  PrintLevels(gen, imp);
}

// A compared pair for the first-look check: its raw score and its first look.
struct Looked {
  float raw, look;
  bool genuine;
};

// For each security level: how many pairs the level accepts, how many of them the first look of
// an identification would settle (it must settle none), the lowest first look among them, and
// the shares of impostor and genuine pairs it settles.
void ReportFirstLook(const char* title, const std::vector<Looked>& pairs) {
  std::printf("  first look of identification, %s:\n", title);
  for (double level : {1e-2, 1e-3, 1e-4, 1e-5}) {
    const float floor = FirstLookFloor(level);
    int accepted = 0, missed = 0, imp = 0, imp_settled = 0, gen = 0, gen_settled = 0;
    float lowest = std::numeric_limits<float>::infinity();
    for (const Looked& p : pairs) {
      const bool settled = p.look < floor;
      if (FalseMatchProbability(p.raw) <= level) {
        ++accepted;
        missed += settled;
        lowest = std::min(lowest, p.look);
      }
      (p.genuine ? gen : imp) += 1;
      (p.genuine ? gen_settled : imp_settled) += settled;
    }
    std::printf(
        "    level %-6g floor %.4f: accepted %d, settled among them %d (lowest look %.4f); "
        "impostors settled %.1f %%, genuine %.1f %%\n",
        level, floor, accepted, missed, lowest, 100.0 * imp_settled / std::max(1, imp),
        100.0 * gen_settled / std::max(1, gen));
  }
}

template <class F>
void Parallel(int n, F f) {
  const int threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = t; i < n; i += threads)
        f(i);
    });
  }
  for (auto& th : pool)
    th.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--ppi N] [--calibrate]\n", argv[0]);
    return 2;
  }
  int ppi = 500;
  bool calibrate = false;
  Params params = DefaultParams();
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ppi" && i + 1 < argc) ppi = std::atoi(argv[++i]);
    if (a == "--calibrate") calibrate = true;
    if (a == "--set" && i + 1 < argc && !SetParam(params, argv[++i])) return 2;
  }
  std::vector<Impression> imps;
  const std::regex name_re(R"((\d+)_(\d+)\.(tif|tiff|png|pgm|bmp))", std::regex::icase);
  for (const auto& e : fs::directory_iterator(argv[1])) {
    std::smatch m;
    const std::string n = e.path().filename().string();
    if (!std::regex_match(n, m, name_re)) continue;
    Impression imp;
    imp.finger = std::stoi(m[1]);
    imp.index = std::stoi(m[2]);
    imp.name = e.path().string();
    imps.push_back(imp);
  }
  std::sort(imps.begin(), imps.end(), [](const Impression& a, const Impression& b) {
    return a.finger != b.finger ? a.finger < b.finger : a.index < b.index;
  });
  if (imps.empty()) {
    std::fprintf(stderr, "no images named FFF_I.ext in %s\n", argv[1]);
    return 1;
  }
  std::vector<int> qcount(8, 0);
  std::vector<std::vector<std::uint8_t>> enrol_bytes(imps.size());
  Parallel(static_cast<int>(imps.size()), [&](int i) {
    SampleFileResult s = SampleFromImageFile(imps[i].name, ppi);
    if (!s.ok()) return;
    FeatureExtraction ex = ExtractFeatureSet(s.sample, FeatureKind::kPreRegistration, params);
    std::vector<std::uint8_t> bytes(FeatureSize(FeatureKind::kPreRegistration));
    imps[i].quality = ex.set.image_quality ? ex.set.image_quality : ex.set.features_quality;
    WriteFeatureSet(ex.set, bytes);  // failed extractions keep an empty set: they score 0
    ParseFeatureSet(bytes, imps[i].set);
    imps[i].created = ex.created;
  });
  int minutiae = 0, not_created = 0;
  for (const Impression& m : imps) {
    minutiae += m.set.count;
    not_created += !m.created;
    ++qcount[std::clamp(m.quality, 0, 7)];
  }
  std::printf("%s: %zu images, mean %.1f minutiae, %d without a feature set\n  quality codes:",
              argv[1], imps.size(), static_cast<double>(minutiae) / imps.size(), not_created);
  for (int q = 0; q < 8; ++q)
    std::printf(" %d:%d", q, qcount[q]);
  std::printf("\n");

  const int n = static_cast<int>(imps.size());
  std::vector<float> raw(static_cast<std::size_t>(n) * n, 0.0f);
  std::vector<float> look(static_cast<std::size_t>(n) * n, 0.0f);
  Parallel(n, [&](int i) {
    MatchScratch scratch;
    for (int j = i + 1; j < n; ++j) {
      raw[i * n + j] = raw[j * n + i] =
          MatchSets(imps[i].set, imps[j].set, params.match, scratch).raw;
      look[i * n + j] = FirstLook(imps[i].set, imps[j].set, params.match, scratch);
    }
  });
  std::vector<float> gen, imp_fvc, imp_all;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      if (imps[i].finger == imps[j].finger) {
        gen.push_back(raw[i * n + j]);
      } else {
        imp_all.push_back(raw[i * n + j]);
        if (imps[i].index == 1 && imps[j].index == 1) imp_fvc.push_back(raw[i * n + j]);
      }
    }
  }
  if (calibrate) {
    std::vector<std::pair<float, std::pair<int, int>>> worst;
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        if (imps[i].finger == imps[j].finger) worst.push_back({raw[i * n + j], {i, j}});
      }
    }
    std::sort(worst.begin(), worst.end());
    std::printf("  weakest genuine pairs:");
    for (std::size_t k = 0; k < std::min<std::size_t>(12, worst.size()); ++k) {
      const auto [i, j] = worst[k].second;
      std::printf(" %d_%d/%d_%d:%.3f", imps[i].finger, imps[i].index, imps[j].finger, imps[j].index,
                  worst[k].first);
    }
    std::printf("\n");
  }
  Report("FVC protocol", gen, imp_fvc);
  Report("all cross-finger pairs", gen, imp_all);
  std::vector<Looked> looked;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j)
      looked.push_back({raw[i * n + j], look[i * n + j], imps[i].finger == imps[j].finger});
  }
  if (calibrate) {
    std::vector<float> s = imp_all;
    std::sort(s.begin(), s.end(), std::greater<>());
    std::printf("  impostor raw quantiles (share >= raw):");
    for (double q : {0.5, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001}) {
      const std::size_t k = static_cast<std::size_t>(q * s.size());
      if (k < s.size()) std::printf(" %g:%.4f", q, s[k]);
    }
    std::printf(" max:%.4f\n", s.empty() ? 0.0f : s[0]);
    std::vector<float> g = gen;
    std::sort(g.begin(), g.end());
    std::printf("  genuine raw quantiles (share below):");
    for (double q : {0.01, 0.02, 0.05, 0.1, 0.5}) {
      std::printf(" %g:%.4f", q, g[static_cast<std::size_t>(q * (g.size() - 1))]);
    }
    std::printf("\n");
  }

  // Enrolment: template from impressions 1..4 vs impression 1 alone, probes 5..8.
  std::map<int, std::vector<int>> by_finger;
  for (int i = 0; i < n; ++i)
    by_finger[imps[i].finger].push_back(i);
  std::vector<float> g1, i1, gt, it;
  std::vector<Looked> enrol_looked;
  int refused = 0;
  MatchScratch scratch;
  for (auto& [finger, list] : by_finger) {
    std::vector<MatchSet> first;
    int single = -1;
    for (int i : list) {
      if (imps[i].index >= 1 && imps[i].index <= 4) first.push_back(imps[i].set);
      if (imps[i].index == 1) single = i;
    }
    if (first.size() != 4 || single < 0) continue;
    auto t = ConsolidateTemplate(first, params, scratch);
    MatchSet tm;
    if (t) {
      std::vector<std::uint8_t> bytes(FeatureSize(FeatureKind::kRegistration));
      WriteFeatureSet(*t, bytes);
      ParseFeatureSet(bytes, tm);
    } else {
      ++refused;  // failure to enrol: counted apart, the finger's probes are left out of both rows
      continue;
    }
    for (int j = 0; j < n; ++j) {
      if (imps[j].index < 5) continue;
      const float s1 = raw[single * n + j];
      const float st = t ? MatchSets(tm, imps[j].set, params.match, scratch).raw : 0.0f;
      enrol_looked.push_back(
          {st, FirstLook(tm, imps[j].set, params.match, scratch), imps[j].finger == finger});
      if (imps[j].finger == finger) {
        g1.push_back(s1), gt.push_back(st);
      } else {
        i1.push_back(s1), it.push_back(st);
      }
    }
  }
  std::printf("  enrolment (probes: impressions 5-8; %d of %zu fingers refused):\n", refused,
              by_finger.size());
  Report("impression 1 alone", g1, i1);
  Report("template from 1-4", gt, it);
  ReportFirstLook("all pairs", looked);
  ReportFirstLook("templates from 1-4 against impressions 5-8", enrol_looked);
  return 0;
}
