#include "matcher.h"

#include <algorithm>
#include <cmath>

#include "plane.h"

namespace fpengine {
namespace {

float Sigmoid(float v, float mu, float tau) {
  return 1.0f / (1.0f + std::exp(-tau * (v - mu)));
}

float AngleDiff(float a, float b) {  // signed, in [-pi, pi)
  float d = a - b;
  while (d < -kPi)
    d += 2 * kPi;
  while (d >= kPi)
    d -= 2 * kPi;
  return d;
}

}  // namespace

MatchResult MatchSets(const MatchSet& a, const MatchSet& b, const MatchParams& mp, MatchScratch& s,
                      bool want_pairs) {
  MatchResult result;
  const int na = a.count, nb = b.count;
  if (na == 0 || nb == 0) return result;
  static const int disc_cells = CellsInDisc();
  const int min_common = static_cast<int>(std::ceil(mp.min_common_cells * disc_cells));
  const float cos_limit = std::cos(mp.max_direction_difference);

  // Local similarities of every pair of usable cylinders whose directions are close enough.
  struct Candidate {
    float sim;
    int i, j;
  };
  thread_local std::vector<Candidate> cands;
  cands.clear();
  float ca[kTemplateCapacity], sa[kTemplateCapacity];
  for (int j = 0; j < nb; ++j)
    ca[j] = std::cos(b.angle[j]), sa[j] = std::sin(b.angle[j]);
  for (int i = 0; i < na; ++i) {
    if (!a.cylinders[i].valid) continue;
    const float ci = std::cos(a.angle[i]), si = std::sin(a.angle[i]);
    for (int j = 0; j < nb; ++j) {
      if (!b.cylinders[j].valid) continue;
      if (ci * ca[j] + si * sa[j] < cos_limit) continue;
      const float v = CylinderSimilarity(a.cylinders[i], b.cylinders[j], min_common);
      if (v > 0) cands.push_back({v, i, j});
    }
  }
  if (cands.empty()) return result;

  // Pairs averaged for the score: more with more minutiae.
  const float z = Sigmoid(static_cast<float>(std::min(na, nb)), mp.pairs_mu, mp.pairs_tau);
  const int np = mp.min_pairs + static_cast<int>(std::lround(z * (mp.max_pairs - mp.min_pairs)));

  // Best pairs, each minutia used once.
  std::sort(cands.begin(), cands.end(),
            [](const Candidate& x, const Candidate& y) { return x.sim > y.sim; });
  std::vector<Candidate> top;
  top.reserve(mp.relaxation_candidates);
  std::uint64_t used_a = 0, used_b = 0;
  for (const Candidate& c : cands) {
    if ((used_a >> c.i & 1) || (used_b >> c.j & 1)) continue;
    used_a |= std::uint64_t{1} << c.i;
    used_b |= std::uint64_t{1} << c.j;
    top.push_back(c);
    if (static_cast<int>(top.size()) >= mp.relaxation_candidates) break;
  }
  const int nr = static_cast<int>(top.size());

  // Relaxation: a pair keeps its similarity to the degree that other pairs agree with it on
  // distances and angles.
  s.rho.assign(static_cast<std::size_t>(nr) * nr, 0.0f);
  for (int t = 0; t < nr; ++t) {
    const int at = top[t].i, bt = top[t].j;
    for (int k = t + 1; k < nr; ++k) {
      const int ak = top[k].i, bk = top[k].j;
      const float dxa = a.x[ak] - a.x[at], dya = a.y[ak] - a.y[at];
      const float dxb = b.x[bk] - b.x[bt], dyb = b.y[bk] - b.y[bt];
      const float da = std::sqrt(dxa * dxa + dya * dya), db = std::sqrt(dxb * dxb + dyb * dyb);
      const float d1 = std::fabs(da - db);
      const float d2 = std::fabs(
          AngleDiff(AngleDiff(a.angle[at], a.angle[ak]), AngleDiff(b.angle[bt], b.angle[bk])));
      const float ra = AngleDiff(a.angle[at], std::atan2(dya, dxa));
      const float rb = AngleDiff(b.angle[bt], std::atan2(dyb, dxb));
      const float d3 = std::fabs(AngleDiff(ra, rb));
      const float r = Sigmoid(d1, mp.rho_distance_mu, mp.rho_distance_tau) *
                      Sigmoid(d2, mp.rho_angle_mu, mp.rho_angle_tau) *
                      Sigmoid(d3, mp.rho_angle_mu, mp.rho_angle_tau);
      s.rho[t * nr + k] = s.rho[k * nr + t] = r;
    }
  }
  s.lambda.resize(nr);
  s.next.resize(nr);
  for (int t = 0; t < nr; ++t)
    s.lambda[t] = top[t].sim;
  const float w = mp.relaxation_weight;
  for (int it = 0; it < mp.relaxation_iterations; ++it) {
    for (int t = 0; t < nr; ++t) {
      float sum = 0;
      for (int k = 0; k < nr; ++k)
        sum += s.rho[t * nr + k] * s.lambda[k];
      s.next[t] = w * s.lambda[t] + (1 - w) * (nr > 1 ? sum / (nr - 1) : 0.0f);
    }
    std::swap(s.lambda, s.next);
  }
  // The pairs that kept most of their similarity carry the score.
  s.order.resize(nr);
  for (int t = 0; t < nr; ++t)
    s.order[t] = t;
  std::sort(s.order.begin(), s.order.end(),
            [&](int x, int y) { return s.lambda[x] / top[x].sim > s.lambda[y] / top[y].sim; });
  const int take = std::min(np, nr);
  float sum = 0;
  for (int q = 0; q < take; ++q)
    sum += s.lambda[s.order[q]];
  result.raw = sum / np;  // fewer pairs than np lowers the score
  if (want_pairs) {
    for (int q = 0; q < take; ++q) {
      const int t = s.order[q];
      result.pairs.push_back({top[t].i, top[t].j, s.lambda[t]});
    }
  }
  return result;
}

}  // namespace fpengine
