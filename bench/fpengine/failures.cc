// The genuine pairs of one folder that fail, with what the matcher saw of them, sorted into
// likely causes:
//
//   fpengine_failures FOLDER[:PPI] [--level RAW] [--set NAME=VALUE]...
//
// A pair fails at the folder's EER threshold (all cross-finger pairs) or under RAW (default
// 0.2262, the raw similarity of the level 1e-5 on the engine's curve). For each failing pair:
// minutiae and usable cylinders of both, print cells (flow grid), the flow overlap under the
// best alignment and its agreement, the minutiae of each inside the other's print, the pairs
// found within the matcher's tolerance and within twice it, and the first look. Cause, the
// first that holds: few (under 15 minutiae in either), align (flow agreement under 0.85: the
// alignment is wrong or none was found), overlap (under 45 % of the smaller print, or under 12
// minutiae of either inside the other), distortion (twice the tolerance pairs half as many
// again, at least 4 more), minutiae (under 40 % of the overlapping minutiae paired), weak (the
// rest: the evidence is there but scores low). Then the counts per cause and the impressions
// found most often among the failing pairs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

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
};

int PrintCells(const FlowGrid& g) {
  int n = 0;
  for (int i = 0; i < g.cols * g.rows; ++i)
    n += g.code[i] != 0;
  return n;
}

// b's minutia i placed in a's frame by the alignment (b onto a).
void Place(const MatchSet& b, int i, const Alignment& t, float& x, float& y, float& angle) {
  const float c = std::cos(t.angle), s = std::sin(t.angle);
  const float dx = b.x[i] - t.from_x, dy = b.y[i] - t.from_y;
  x = c * dx - s * dy + t.to_x;
  y = s * dx + c * dy + t.to_y;
  angle = b.angle[i] + t.angle;
}

float AngleGap(float a, float b) {
  float d = std::fmod(std::fabs(a - b), 6.2831853f);
  return d > 3.14159265f ? 6.2831853f - d : d;
}

struct PairLook {
  int in_a = 0, in_b = 0;  // minutiae of a over b's print, of b over a's
  int strict = 0, loose = 0;
};

// Greedy one-to-one pairing of the overlapping minutiae under the alignment within `tol` px and
// `angle` rad, closest first.
int GreedyPairs(const MatchSet& a, const MatchSet& b, const Alignment& t, float tol, float angle,
                const std::vector<char>& a_in, const std::vector<char>& b_in) {
  struct Cand {
    float d;
    int i, j;
  };
  std::vector<Cand> c;
  for (int j = 0; j < b.count; ++j) {
    if (!b_in[j]) continue;
    float x, y, ang;
    Place(b, j, t, x, y, ang);
    for (int i = 0; i < a.count; ++i) {
      if (!a_in[i]) continue;
      const float d = std::hypot(a.x[i] - x, a.y[i] - y);
      if (d <= tol && AngleGap(a.angle[i], ang) <= angle) c.push_back({d, i, j});
    }
  }
  std::sort(c.begin(), c.end(), [](const Cand& p, const Cand& q) { return p.d < q.d; });
  std::vector<char> ua(a.count, 0), ub(b.count, 0);
  int n = 0;
  for (const Cand& p : c) {
    if (ua[p.i] || ub[p.j]) continue;
    ua[p.i] = ub[p.j] = 1;
    ++n;
  }
  return n;
}

PairLook LookAtPairs(const MatchSet& a, const MatchSet& b, const Alignment& t,
                     const MatchParams& mp) {
  PairLook out;
  std::vector<char> a_in(a.count, 0), b_in(b.count, 0);
  const float c = std::cos(t.angle), s = std::sin(t.angle);
  for (int j = 0; j < b.count; ++j) {
    float x, y, ang;
    Place(b, j, t, x, y, ang);
    b_in[j] = a.flow.empty() || a.flow.CodeAt(x, y) != 0;
    out.in_b += b_in[j];
  }
  for (int i = 0; i < a.count; ++i) {
    const float dx = a.x[i] - t.to_x, dy = a.y[i] - t.to_y;
    const float x = c * dx + s * dy + t.from_x, y = -s * dx + c * dy + t.from_y;
    a_in[i] = b.flow.empty() || b.flow.CodeAt(x, y) != 0;
    out.in_a += a_in[i];
  }
  // The matcher's tolerance grows with the distance from the anchor; 20 px stands for it here.
  out.strict = GreedyPairs(a, b, t, 20.0f, mp.pair_angle, a_in, b_in);
  out.loose = GreedyPairs(a, b, t, 40.0f, 2 * mp.pair_angle, a_in, b_in);
  return out;
}

int Usable(const MatchSet& m) {
  int n = 0;
  for (int i = 0; i < m.count; ++i)
    n += m.usable(i);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER[:PPI] [--level RAW] [--set NAME=VALUE]...\n", argv[0]);
    return 2;
  }
  Params params = DefaultParams();
  float level_raw = 0.2262f;
  for (int i = 2; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--level")
      level_raw = static_cast<float>(std::atof(argv[++i]));
    else if (a == "--set" && !SetParam(params, argv[++i]))
      return 2;
  }
  std::string folder = argv[1];
  int ppi = 500;
  if (const auto colon = folder.rfind(':'); colon != std::string::npos) {
    ppi = std::atoi(folder.c_str() + colon + 1);
    folder.resize(colon);
  }
  std::vector<Impression> imps;
  const std::regex name_re(R"((\d+)_(\d+)\.(tif|tiff|png|pgm|bmp))", std::regex::icase);
  for (const auto& e : fs::directory_iterator(folder)) {
    std::smatch m;
    const std::string n = e.path().filename().string();
    if (!std::regex_match(n, m, name_re)) continue;
    imps.push_back({std::stoi(m[1]), std::stoi(m[2]), e.path().string(), {}});
  }
  std::sort(imps.begin(), imps.end(), [](const Impression& a, const Impression& b) {
    return a.finger != b.finger ? a.finger < b.finger : a.index < b.index;
  });
  Parallel(static_cast<int>(imps.size()), [&](int i) {
    SampleFileResult s = SampleFromImageFile(imps[i].name, ppi);
    if (!s.ok()) return;
    FeatureExtraction ex = ExtractFeatureSet(s.sample, FeatureKind::kPreRegistration, params);
    std::vector<std::uint8_t> bytes(FeatureSize(FeatureKind::kPreRegistration));
    WriteFeatureSet(ex.set, bytes);
    ParseFeatureSet(bytes, imps[i].set);
  });
  const int n = static_cast<int>(imps.size());
  std::vector<float> raw(static_cast<std::size_t>(n) * n, 0.0f);
  Parallel(n, [&](int i) {
    MatchScratch scratch;
    for (int j = i + 1; j < n; ++j)
      raw[i * n + j] = MatchSets(imps[i].set, imps[j].set, params.match, scratch).raw;
  });
  std::vector<float> gen, imp;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j)
      (imps[i].finger == imps[j].finger ? gen : imp).push_back(raw[i * n + j]);
  }
  // EER threshold: the lowest score whose false-match share is at most its false non-match.
  std::vector<float> cuts = gen;
  cuts.insert(cuts.end(), imp.begin(), imp.end());
  std::sort(cuts.begin(), cuts.end());
  float eer_raw = cuts.back();
  for (float t : cuts) {
    double fmr = 0, fnmr = 0;
    for (float v : imp)
      fmr += v >= t;
    for (float v : gen)
      fnmr += v < t;
    if (fmr / imp.size() <= fnmr / gen.size()) {
      eer_raw = t;
      break;
    }
  }
  std::printf("%s: EER threshold raw %.4f, level raw %.4f\n", folder.c_str(), eer_raw, level_raw);
  std::printf(
      "pair         raw    look  min_a min_b use_a use_b cells_a cells_b flow_ov flow  in_a in_b "
      "pairs p20 p40  cause\n");
  const char* kCauses[] = {"few", "align", "overlap", "distortion", "minutiae", "weak"};
  int at_eer[6] = {}, at_level[6] = {};
  std::map<std::string, int> seen;
  MatchScratch scratch;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      if (imps[i].finger != imps[j].finger || raw[i * n + j] >= level_raw) continue;
      const MatchSet &a = imps[i].set, &b = imps[j].set;
      const MatchResult r = MatchSets(a, b, params.match, scratch, true);
      const float look = FirstLook(a, b, params.match, scratch);
      const PairLook pl = LookAtPairs(a, b, r.alignment, params.match);
      const int cells_a = PrintCells(a.flow), cells_b = PrintCells(b.flow);
      const float share =
          static_cast<float>(r.flow_overlap) / std::max(1, std::min(cells_a, cells_b));
      int cause = 5;
      if (std::min(a.count, b.count) < 15)
        cause = 0;
      else if (!r.aligned || r.flow_mean < 0.85f)
        cause = 1;
      else if (share < 0.45f || std::min(pl.in_a, pl.in_b) < 12)
        cause = 2;
      else if (pl.loose >= 1.5f * pl.strict && pl.loose - pl.strict >= 4)
        cause = 3;
      else if (pl.strict < 0.4f * std::min(pl.in_a, pl.in_b))
        cause = 4;
      ++at_level[cause];
      const bool eer_fail = raw[i * n + j] < eer_raw;
      if (eer_fail) ++at_eer[cause];
      ++seen[std::to_string(imps[i].finger) + "_" + std::to_string(imps[i].index)];
      ++seen[std::to_string(imps[j].finger) + "_" + std::to_string(imps[j].index)];
      std::printf(
          "%3d_%d/%3d_%d %.4f %.4f %5d %5d %5d %5d %7d %7d %7d %.3f %5d %4d %5zu %3d %3d  %s%s\n",
          imps[i].finger, imps[i].index, imps[j].finger, imps[j].index, raw[i * n + j], look,
          a.count, b.count, Usable(a), Usable(b), cells_a, cells_b, r.flow_overlap, r.flow_mean,
          pl.in_a, pl.in_b, r.pairs.size(), pl.strict, pl.loose, kCauses[cause],
          eer_fail ? " (EER)" : "");
    }
  }
  std::printf("causes at the EER threshold:");
  for (int c = 0; c < 6; ++c)
    std::printf(" %s %d", kCauses[c], at_eer[c]);
  std::printf("\ncauses at the level:");
  for (int c = 0; c < 6; ++c)
    std::printf(" %s %d", kCauses[c], at_level[c]);
  std::printf("\nimpressions most often in a failing pair:");
  std::vector<std::pair<int, std::string>> often;
  for (const auto& [k, v] : seen)
    often.push_back({v, k});
  std::sort(often.rbegin(), often.rend());
  for (std::size_t k = 0; k < often.size() && k < 12; ++k)
    std::printf(" %s:%d", often[k].second.c_str(), often[k].first);
  std::printf("\n");
  return 0;
}
