// Accuracy of the engine over folders of images named FFF_I.ext (finger, impression).
//
//   fpengine_accuracy FOLDER[:PPI]... [--ppi N] [--calibrate] [--splits] [--scores FILE]
//                     [--set NAME=VALUE]
//
// Prints, for the competitions' protocol (genuine: every pair of impressions of a finger;
// impostor: first impressions of different fingers) and for all cross-finger pairs: EER, FNMR at
// FMR 1 % and 0.1 %, and the FMR and FNMR measured with the calibrated score at the security
// levels 1e-2, 1e-3 and 1e-5. Then the enrolment check: templates made from impressions 1-4
// against impressions 5-8, compared with impression 1 alone; --splits adds templates from four
// splits of the eight impressions (1-4, 5-8, odd, even, each against the other four), pooled:
// four times the pairs, for telling enrolment changes from chance. --calibrate adds the raw
// impostor score quantiles that the calibration curve is built from. A folder's resolution is the
// number after its last colon, else --ppi (500). With several folders a summary follows: per set
// the rates above, then the calibration fitted to the pooled impostor scores of all of them (the
// curve the engine is built with comes from this line), and the false-match and false-non-match
// rates at the levels under the engine's curve, under that pooled fit and under a fit that
// leaves the set out; then, for the tail beyond the pairs, what each set's own fit says of the
// engine's levels down to 1e-6, and each set's highest impostor score. --scores writes every
// compared pair's raw similarity.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "calibration.h"
#include "enrolment.h"
#include "feature_extraction.h"
#include "fpengine/sample_file.h"
#include "matcher.h"
#include "parallel.h"
#include "param_override.h"
#include "params.h"

namespace fs = std::filesystem;
using namespace fpengine;

namespace {

using fpbench::Parallel;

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
void ReportFirstLook(const char* title, const std::vector<Looked>& pairs, bool registration) {
  std::printf("  first look of identification, %s:\n", title);
  for (double level : {1e-2, 1e-3, 1e-4, 1e-5}) {
    const float floor = FirstLookFloor(level, registration);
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

// What one folder gives the summary.
struct SetResult {
  std::string name;
  std::vector<float> gen, imp;  // raw: genuine pairs, all cross-finger pairs
  Rates rates;
  int refused = 0, fingers = 0;
  Rates enrolled;        // templates from 1-4 against impressions 5-8
  Rates split_enrolled;  // templates over four splits (with --splits)
  bool splits = false;
  std::vector<float> egen, eimp;  // their raw scores
  double asymmetric = 0;          // share of pairs whose raw moves by over 0.01 when swapped
};

// Rates at the three levels of `gen` and `imp` on `curve`: FMR as a multiple of the level,
// FNMR in %.
void PrintCurveLevels(const std::vector<float>& gen, const std::vector<float>& imp,
                      std::span<const CalibrationPoint> curve) {
  for (double level : {1e-2, 1e-3, 1e-5}) {
    int fm = 0, fnm = 0;
    for (float s : imp)
      fm += FalseMatchProbability(s, curve) <= level;
    for (float s : gen)
      fnm += FalseMatchProbability(s, curve) > level;
    std::printf("  %-6g %4.2fx %5.1f%%", level,
                static_cast<double>(fm) / static_cast<double>(imp.size()) / level,
                100.0 * fnm / static_cast<double>(gen.size()));
  }
}

void PrintCurve(const char* title, std::span<const CalibrationPoint> curve) {
  std::printf("%s:", title);
  for (const CalibrationPoint& p : curve)
    std::printf(" {%.4ff, %.3f}", p.raw, p.log10_fmr);
  std::printf("\n");
}

void Summary(const std::vector<SetResult>& sets) {
  std::printf("\nsummary (all cross-finger pairs; enrolment: templates from 1-4 against 5-8)\n");
  std::printf("%-22s %6s %7s %8s %8s %7s %6s\n", "set", "EER", "FNMR@1%", "@1e-5", "refused",
              "tplEER", "asym");
  double mean = 0;
  for (const SetResult& s : sets) {
    int fnm = 0;
    for (float g : s.gen)
      fnm += FalseMatchProbability(g) > 1e-5;
    std::printf("%-22s %5.2f%% %6.2f%% %7.2f%% %5d/%-2d %6.2f%% %5.2f%%\n", s.name.c_str(),
                100 * s.rates.eer, 100 * s.rates.fnmr_at_1, 100.0 * fnm / s.gen.size(), s.refused,
                s.fingers, 100 * s.enrolled.eer, 100 * s.asymmetric);
    mean += s.rates.eer;
  }
  std::printf("mean EER %.3f %%\n", 100 * mean / static_cast<double>(sets.size()));
  if (!sets.empty() && sets[0].splits) {
    double split_mean = 0, tpl_mean = 0;
    for (const SetResult& s : sets)
      split_mean += s.split_enrolled.eer, tpl_mean += s.enrolled.eer;
    std::printf("mean template EER %.3f %%, over four splits %.3f %%\n",
                100 * tpl_mean / static_cast<double>(sets.size()),
                100 * split_mean / static_cast<double>(sets.size()));
  }
  std::vector<std::vector<float>> all;
  for (const SetResult& s : sets)
    all.push_back(s.imp);
  const std::vector<CalibrationPoint> pooled = FitCalibration(all);
  PrintCurve("engine curve", EngineCalibration());
  PrintCurve("pooled fit  ", pooled);
  std::printf("calibration (FMR as a multiple of the level, FNMR), all cross-finger pairs:\n");
  for (const SetResult& s : sets) {
    std::vector<std::vector<float>> others;
    for (const SetResult& o : sets) {
      if (&o != &s) others.push_back(o.imp);
    }
    const std::vector<CalibrationPoint> left_out = FitCalibration(others);
    std::printf("%-22s %-8s", s.name.c_str(), "engine");
    PrintCurveLevels(s.gen, s.imp, EngineCalibration());
    std::printf("\n%-22s %-8s", "", "pooled");
    PrintCurveLevels(s.gen, s.imp, pooled);
    std::printf("\n%-22s %-8s", "", "left out");
    PrintCurveLevels(s.gen, s.imp, left_out);
    std::printf("\n%-22s %-8s", "", "enrolled");
    PrintCurveLevels(s.egen, s.eimp, EngineCalibration());
    std::printf("\n");
  }
  // The tail beyond the pairs: where the engine's curve puts each level, what a fit to one set
  // alone says of that raw similarity, and the highest impostor of each set against it.
  std::printf(
      "tail (the raw similarity of each level on the engine curve; share of a set's "
      "impostors there by that set's own fit as a multiple of the level, in brackets by the upper "
      "bound of that fit; the highest impostor of the set and of its templates):\n");
  std::vector<std::pair<double, float>> at;
  for (const double level : {1e-3, 1e-4, 1e-5, 1e-6}) {
    float lo = 0.0f, hi = 1.0f;  // FalseMatchProbability falls as raw rises
    for (int k = 0; k < 40; ++k) {
      const float mid = (lo + hi) / 2;
      (FalseMatchProbability(mid) <= level ? hi : lo) = mid;
    }
    at.push_back({level, hi});
  }
  for (const SetResult& s : sets) {
    const std::vector<std::vector<float>> one = {s.imp};
    const std::vector<CalibrationPoint> own = FitCalibration(one, 0.0);
    const std::vector<CalibrationPoint> bound = FitCalibration(one);
    std::printf("%-22s", s.name.c_str());
    for (const auto& [level, raw] : at) {
      std::printf("  %-6g %.4f %5.2fx (%5.2fx)", level, raw,
                  FalseMatchProbability(raw, own) / level,
                  FalseMatchProbability(raw, bound) / level);
    }
    const float top = s.imp.empty() ? 0.0f : *std::max_element(s.imp.begin(), s.imp.end());
    const float etop = s.eimp.empty() ? 0.0f : *std::max_element(s.eimp.begin(), s.eimp.end());
    std::printf("  highest impostor %.4f (%.1e), enrolled %.4f (%.1e)\n", top,
                FalseMatchProbability(top), etop, FalseMatchProbability(etop));
  }
}

int EvaluateFolder(const std::string& folder, int ppi, const Params& params, bool calibrate,
                   bool splits, const char* scores_path, SetResult& result);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s FOLDER[:PPI]... [--ppi N] [--calibrate] [--splits] [--scores FILE] "
                 "[--set NAME=VALUE]...\n",
                 argv[0]);
    return 2;
  }
  int ppi = 500;
  bool calibrate = false, splits = false;
  const char* scores_path = nullptr;
  Params params = DefaultParams();
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ppi" && i + 1 < argc) {
      ppi = std::atoi(argv[++i]);
    } else if (a == "--calibrate") {
      calibrate = true;
    } else if (a == "--splits") {
      splits = true;
    } else if (a == "--scores" && i + 1 < argc) {
      scores_path = argv[++i];
    } else if (a == "--set" && i + 1 < argc) {
      if (!SetParam(params, argv[++i])) return 2;
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    } else {
      folders.push_back(a);
    }
  }
  if (scores_path) std::fclose(std::fopen(scores_path, "w"));  // appended to, folder by folder
  std::vector<SetResult> results;
  for (const std::string& f : folders) {
    std::string folder = f;
    int folder_ppi = ppi;
    const auto colon = f.rfind(':');
    if (colon != std::string::npos && colon + 1 < f.size() &&
        f.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
      folder = f.substr(0, colon);
      folder_ppi = std::atoi(f.c_str() + colon + 1);
    }
    SetResult r;
    if (EvaluateFolder(folder, folder_ppi, params, calibrate, splits, scores_path, r) != 0) {
      return 1;
    }
    results.push_back(std::move(r));
  }
  if (results.size() > 1) Summary(results);
  return 0;
}

namespace {

// Templates from four impressions of each finger against the other four, over four splits,
// pooled; fingers refused at enrolment are counted apart.
Rates ReportEnrolmentSplits(const std::vector<Impression>& imps,
                            const std::map<int, std::vector<int>>& by_finger,
                            const Params& params) {
  constexpr int kSplits[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 3, 5, 7}, {2, 4, 6, 8}};
  std::vector<float> gen, imp;
  int refused = 0, tried = 0;
  MatchScratch scratch;
  for (const auto& split : kSplits) {
    const auto in_split = [&](int index) {
      return std::ranges::find(split, index) != std::end(split);
    };
    for (const auto& [finger, list] : by_finger) {
      std::vector<MatchSet> sets;
      for (const int i : list) {
        if (in_split(imps[i].index)) sets.push_back(imps[i].set);
      }
      if (sets.size() != 4) continue;
      ++tried;
      const auto t = ConsolidateTemplate(sets, params, scratch);
      if (!t) {
        ++refused;
        continue;
      }
      std::vector<std::uint8_t> bytes(FeatureSize(FeatureKind::kRegistration));
      MatchSet tm;
      if (!WriteFeatureSet(*t, bytes) || !ParseFeatureSet(bytes, tm)) continue;
      for (const Impression& probe : imps) {
        if (probe.index < 1 || probe.index > 8 || in_split(probe.index)) continue;
        const float s = MatchSets(tm, probe.set, params.match, scratch).raw;
        (probe.finger == finger ? gen : imp).push_back(s);
      }
    }
  }
  std::printf("  enrolment over four splits (1-4, 5-8, odd, even; %d of %d templates refused):\n",
              refused, tried);
  if (gen.empty() || imp.empty()) return {};
  Report("templates over four splits", gen, imp);
  return ComputeRates(gen, imp);
}

int EvaluateFolder(const std::string& folder, int ppi, const Params& params, bool calibrate,
                   bool splits, const char* scores_path, SetResult& result) {
  std::vector<Impression> imps;
  const std::regex name_re(R"((\d+)_(\d+)\.(tif|tiff|png|pgm|bmp))", std::regex::icase);
  for (const auto& e : fs::directory_iterator(folder)) {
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
    std::fprintf(stderr, "no images named FFF_I.ext in %s\n", folder.c_str());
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
              folder.c_str(), imps.size(), static_cast<double>(minutiae) / imps.size(),
              not_created);
  for (int q = 0; q < 8; ++q)
    std::printf(" %d:%d", q, qcount[q]);
  std::printf("\n");

  const int n = static_cast<int>(imps.size());
  std::vector<float> raw(static_cast<std::size_t>(n) * n, 0.0f);
  std::vector<float> look(static_cast<std::size_t>(n) * n, 0.0f);
  std::vector<std::uint8_t> moved(static_cast<std::size_t>(n) * n, 0);
  Parallel(n, [&](int i) {
    MatchScratch scratch;
    for (int j = i + 1; j < n; ++j) {
      raw[i * n + j] = raw[j * n + i] =
          MatchSets(imps[i].set, imps[j].set, params.match, scratch).raw;
      look[i * n + j] = FirstLook(imps[i].set, imps[j].set, params.match, scratch);
      // The same pair the other way round.
      const float back = MatchSets(imps[j].set, imps[i].set, params.match, scratch).raw;
      moved[i * n + j] = std::fabs(back - raw[i * n + j]) > 0.01f;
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
  if (scores_path) {
    if (FILE* f = std::fopen(scores_path, "a")) {
      for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j)
          std::fprintf(f, "%s %d %d %d %d %.6f\n", fs::path(folder).filename().c_str(),
                       imps[i].finger, imps[i].index, imps[j].finger, imps[j].index,
                       raw[i * n + j]);
      }
      std::fclose(f);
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
  if (splits) {
    result.split_enrolled = ReportEnrolmentSplits(imps, by_finger, params);
    result.splits = true;
  }
  ReportFirstLook("all pairs", looked, false);
  ReportFirstLook("templates from 1-4 against impressions 5-8", enrol_looked, true);
  int moved_pairs = 0;
  for (std::uint8_t m : moved)
    moved_pairs += m;
  std::printf("  swapped: %d of %zu pairs move by over 0.01 raw\n", moved_pairs,
              gen.size() + imp_all.size());
  result.name = fs::path(folder).filename().string();
  result.rates = ComputeRates(gen, imp_all);
  result.enrolled = ComputeRates(gt, it);
  result.gen = std::move(gen);
  result.imp = std::move(imp_all);
  result.egen = std::move(gt);
  result.eimp = std::move(it);
  result.refused = refused;
  result.fingers = static_cast<int>(by_finger.size());
  result.asymmetric =
      static_cast<double>(moved_pairs) /
      static_cast<double>(std::max<std::size_t>(1, result.gen.size() + result.imp.size()));
  return 0;
}

}  // namespace
