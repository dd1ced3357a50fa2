#include "enrolment.h"

#include <algorithm>
#include <cmath>

#include "calibration.h"
#include "plane.h"
#include "ridge_period_grid.h"

namespace fpengine {
namespace {

struct Rigid {
  float cos_a = 1, sin_a = 0, tx = 0, ty = 0, angle = 0;
  void Apply(float x, float y, float& ox, float& oy) const {
    ox = cos_a * x - sin_a * y + tx;
    oy = sin_a * x + cos_a * y + ty;
  }
};

// Least-squares rotation and translation taking set b's paired minutiae onto set a's.
Rigid EstimateRigid(const MatchSet& a, const MatchSet& b, const std::vector<MatchedPair>& pairs) {
  float cax = 0, cay = 0, cbx = 0, cby = 0, wsum = 0;
  for (const MatchedPair& q : pairs) {
    const float w = q.similarity;
    cax += w * a.x[q.a], cay += w * a.y[q.a], cbx += w * b.x[q.b], cby += w * b.y[q.b];
    wsum += w;
  }
  Rigid r;
  if (wsum <= 0) return r;
  cax /= wsum, cay /= wsum, cbx /= wsum, cby /= wsum;
  float dot = 0, cross = 0;
  for (const MatchedPair& q : pairs) {
    const float w = q.similarity;
    const float ux = b.x[q.b] - cbx, uy = b.y[q.b] - cby;
    const float vx = a.x[q.a] - cax, vy = a.y[q.a] - cay;
    dot += w * (ux * vx + uy * vy);
    cross += w * (ux * vy - uy * vx);
  }
  r.angle = std::atan2(cross, dot);
  r.cos_a = std::cos(r.angle);
  r.sin_a = std::sin(r.angle);
  r.tx = cax - (r.cos_a * cbx - r.sin_a * cby);
  r.ty = cay - (r.sin_a * cbx + r.cos_a * cby);
  return r;
}

// The same motion as `t` (R(angle) (p - from) + to) in the form R p + (tx, ty).
Rigid FromAlignment(const Alignment& t) {
  Rigid r;
  r.angle = t.angle;
  r.cos_a = std::cos(t.angle);
  r.sin_a = std::sin(t.angle);
  r.tx = t.to_x - (r.cos_a * t.from_x - r.sin_a * t.from_y);
  r.ty = t.to_y - (r.sin_a * t.from_x + r.cos_a * t.from_y);
  return r;
}

float AngleGap(float a, float b) {
  float d = std::fmod(std::fabs(a - b), 2 * kPi);
  return d > kPi ? 2 * kPi - d : d;
}

struct Cluster {
  float sx = 0, sy = 0, vx = 0, vy = 0;  // sums of positions and direction vectors
  int support = 0;
  int origin = 0;
  float reliability = 0;
  int type_votes = 0;  // > 0 ending, < 0 bifurcation
  float x() const { return sx / support; }
  float y() const { return sy / support; }
  float angle() const {
    float a = std::atan2(vy, vx);
    return a < 0 ? a + 2 * kPi : a;
  }
};

// Ridge flow of the template (frame: the reference's shifted by -min_x, -min_y): at each cell,
// the mean doubled angle of the impressions that hold flow there, if they agree, and their mean
// ridge period; empty when no cell has any.
FlowGrid MergeFlow(std::span<const MatchSet> sets, const std::vector<int>& members,
                   const std::vector<Rigid>& to_ref, float min_x, float min_y, int width,
                   int height, const Params& p) {
  FlowGrid g = EmptyFlowGrid(width, height, p.extraction.flow_cell);
  bool any = false;
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.cols; ++c) {
      const float x = (c + 0.5f) * g.cell + min_x, y = (r + 0.5f) * g.cell + min_y;
      float vx = 0, vy = 0, period = 0;
      int seen = 0, periods = 0;
      for (const int k : members) {
        const Rigid& t = to_ref[k];
        const float dx = x - t.tx, dy = y - t.ty;  // back into impression k's frame
        const float kx = t.cos_a * dx + t.sin_a * dy, ky = -t.sin_a * dx + t.cos_a * dy;
        const int code = sets[k].flow.CodeAt(kx, ky);
        if (code == 0) continue;
        const float a2 = 2 * (FlowAngle(code) + t.angle);
        vx += std::cos(a2), vy += std::sin(a2);
        ++seen;
        if (const int pc = sets[k].flow.PeriodAt(kx, ky); pc != 0) {
          period += PeriodOfCode(pc);
          ++periods;
        }
      }
      if (seen == 0 || std::hypot(vx, vy) < p.enrolment.flow_agreement * seen) continue;
      g.code[r * g.cols + c] = static_cast<std::uint8_t>(FlowCode(0.5f * std::atan2(vy, vx)));
      if (periods > 0)
        g.period[r * g.cols + c] = static_cast<std::uint8_t>(PeriodCode(period / periods));
      any = true;
    }
  }
  return any ? g : FlowGrid{};  // no flow at all: the template is judged on its minutiae
}

// Skin stretches unevenly between touches: beyond its rigid placement, each of an impression's
// minutiae is moved by the displacement its anchored neighbours need (an anchor: a placed
// minutia and the merged minutia nearest it, each the other's nearest, alike in direction),
// weighed by closeness and shrunk towards none where anchors are few or far.
void Bend(std::vector<std::pair<float, float>>& pos, const std::vector<float>& angle,
          const std::vector<Cluster>& clusters, const EnrolmentParams& e) {
  const int n = static_cast<int>(pos.size());
  const int nc = static_cast<int>(clusters.size());
  const float reach2 = e.anchor_distance * e.anchor_distance;
  const auto nearest_cluster = [&](int i) {
    int best = -1;
    float best_d2 = reach2;
    for (int c = 0; c < nc; ++c) {
      const float dx = clusters[c].x() - pos[i].first, dy = clusters[c].y() - pos[i].second;
      const float d2 = dx * dx + dy * dy;
      if (d2 < best_d2 && AngleGap(clusters[c].angle(), angle[i]) < e.merge_angle)
        best = c, best_d2 = d2;
    }
    return best;
  };
  struct Anchor {
    float x, y, rx, ry;
  };
  std::vector<Anchor> anchors;
  for (int i = 0; i < n; ++i) {
    const int c = nearest_cluster(i);
    if (c < 0) continue;
    const float cx = clusters[c].x(), cy = clusters[c].y();
    bool mutual = true;
    const float d2 =
        (cx - pos[i].first) * (cx - pos[i].first) + (cy - pos[i].second) * (cy - pos[i].second);
    for (int j = 0; j < n && mutual; ++j) {
      if (j == i || AngleGap(clusters[c].angle(), angle[j]) >= e.merge_angle) continue;
      const float dx = cx - pos[j].first, dy = cy - pos[j].second;
      mutual = dx * dx + dy * dy >= d2;
    }
    if (mutual)
      anchors.push_back({pos[i].first, pos[i].second, cx - pos[i].first, cy - pos[i].second});
  }
  if (static_cast<int>(anchors.size()) < e.min_anchors) return;
  const float inv_r2 = 1.0f / (e.bend_radius * e.bend_radius);
  std::vector<std::pair<float, float>> moved(pos);
  for (int i = 0; i < n; ++i) {
    float w = e.bend_prior, sx = 0, sy = 0;
    for (const Anchor& a : anchors) {
      const float dx = a.x - pos[i].first, dy = a.y - pos[i].second;
      const float u = 1.0f - (dx * dx + dy * dy) * inv_r2;
      if (u <= 0) continue;
      w += u * u, sx += u * u * a.rx, sy += u * u * a.ry;
    }
    moved[i].first += sx / w;
    moved[i].second += sy / w;
  }
  pos = std::move(moved);
}

// The template as it grows: the merged minutiae in the reference's frame, the members in the
// order they joined, and each impression's rigid placement in that frame.
struct Growing {
  std::vector<Cluster> clusters;
  std::vector<int> members;
  std::vector<Rigid> to_ref;
};

// Places impression k (by its rigid placement, then bent onto what is merged so far) and merges
// its minutiae into the template.
void Merge(Growing& g, const MatchSet& s, int k, const Params& p) {
  std::vector<std::pair<float, float>> placed;
  std::vector<float> angles(static_cast<std::size_t>(s.count));
  const Rigid& t = g.to_ref[static_cast<std::size_t>(k)];
  for (int i = 0; i < s.count; ++i) {
    float x = s.x[i], y = s.y[i];
    t.Apply(s.x[i], s.y[i], x, y);
    placed.push_back({x, y});
    angles[i] = s.angle[i] + t.angle;
  }
  if (!g.clusters.empty() && p.enrolment.bend_radius > 0) {
    Bend(placed, angles, g.clusters, p.enrolment);
  }
  for (int i = 0; i < s.count; ++i) {
    const auto [x, y] = placed[i];
    const float a = angles[i];
    int hit = -1;
    float hit_d = p.enrolment.merge_distance;
    for (std::size_t c = 0; c < g.clusters.size(); ++c) {
      const float d = std::hypot(g.clusters[c].x() - x, g.clusters[c].y() - y);
      if (d < hit_d && AngleGap(g.clusters[c].angle(), a) < p.enrolment.merge_angle) {
        hit = static_cast<int>(c), hit_d = d;
      }
    }
    if (hit < 0) {
      g.clusters.push_back({});
      hit = static_cast<int>(g.clusters.size()) - 1;
      g.clusters[hit].origin = k;
    }
    Cluster& c = g.clusters[hit];
    c.sx += x, c.sy += y, c.vx += std::cos(a), c.vy += std::sin(a);
    ++c.support;
    c.reliability = std::max(c.reliability, s.reliability[i] / 100.0f);
    c.type_votes += s.type[i] == 1 ? 1 : -1;
  }
}

// The template of what has grown so far; (min_x, min_y) is its frame's origin in the
// reference's.
FeatureSet Finish(const Growing& g, std::span<const MatchSet> sets, int ref, const Params& p,
                  float& min_x, float& min_y) {
  // Every merged minutia is kept, those seen in more impressions first: a minutia seen once
  // may lie where the other impressions did not reach (measured: dropping single sightings
  // inside another impression's area made templates worse on all three sample sets).
  std::vector<Cluster> kept = g.clusters;
  std::stable_sort(kept.begin(), kept.end(), [](const Cluster& x, const Cluster& y) {
    return x.support != y.support ? x.support > y.support : x.reliability > y.reliability;
  });
  if (static_cast<int>(kept.size()) > Capacity(FeatureKind::kRegistration)) {
    kept.resize(Capacity(FeatureKind::kRegistration));
  }
  if (static_cast<int>(kept.size()) > p.enrolment.max_minutiae)
    kept.resize(p.enrolment.max_minutiae);
  // The template's frame holds its minutiae and the reference's ridge flow.
  float max_x = 0, max_y = 0;
  min_x = min_y = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const float x = kept[i].x(), y = kept[i].y();
    if (i == 0 || x < min_x) min_x = x;
    if (i == 0 || y < min_y) min_y = y;
    if (i == 0 || x > max_x) max_x = x;
    if (i == 0 || y > max_y) max_y = y;
  }
  const FlowGrid& ref_flow = sets[ref].flow;
  for (int r = 0; r < ref_flow.rows; ++r) {
    for (int c = 0; c < ref_flow.cols; ++c) {
      if (ref_flow.code[r * ref_flow.cols + c] == 0) continue;
      min_x = std::min(min_x, static_cast<float>(c * ref_flow.cell));
      min_y = std::min(min_y, static_cast<float>(r * ref_flow.cell));
      max_x = std::max(max_x, static_cast<float>((c + 1) * ref_flow.cell));
      max_y = std::max(max_y, static_cast<float>((r + 1) * ref_flow.cell));
    }
  }
  FeatureSet t;
  t.kind = FeatureKind::kRegistration;
  t.width = std::min(kMaxWorkingSide, static_cast<int>(std::ceil(max_x - min_x)) + 2);
  t.height = std::min(kMaxWorkingSide, static_cast<int>(std::ceil(max_y - min_y)) + 2);
  t.flow = MergeFlow(sets, g.members, g.to_ref, min_x, min_y, t.width, t.height, p);
  for (const Cluster& c : kept) {
    t.minutiae.push_back({c.x() - min_x, c.y() - min_y, c.angle(),
                          c.type_votes >= 0 ? MinutiaType::kEnding : MinutiaType::kBifurcation,
                          std::min(1.0f, c.reliability * (0.7f + 0.1f * c.support))});
  }
  t.cylinders = ComputeCylinders(t.minutiae, p.cylinder);
  return t;
}

}  // namespace

std::optional<FeatureSet> ConsolidateTemplate(std::span<const MatchSet> sets, const Params& p,
                                              MatchScratch& scratch) {
  const int n = static_cast<int>(sets.size());
  if (n == 0) return std::nullopt;
  std::vector<float> raw(static_cast<std::size_t>(n) * n, 0.0f);
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      raw[i * n + j] = raw[j * n + i] = MatchSets(sets[i], sets[j], p.match, scratch).raw;
    }
  }
  int ref = 0;
  float best = -1;
  for (int i = 0; i < n; ++i) {
    float s = 0;
    for (int j = 0; j < n; ++j)
      s += raw[i * n + j];
    if (s > best) best = s, ref = i;
  }
  // Impressions join the reference one by one: one that matches two members at the agreement
  // level, or one member at the stricter pair level (about as unlikely by chance: an impression
  // of another finger passes one comparison at a level about once in 1 / level tries), or the
  // template of two or more members at the template level. One that never joins (a smudged or
  // displaced touch) is left out rather than the whole enrolment refused. With only two
  // members, two others that agree with each other may be another finger: two impressions
  // each of two fingers leave unknown which was meant.
  const auto agree = [&](int i, int j, double level) {
    return FalseMatchProbability(raw[i * n + j]) <= level;
  };
  Growing g;
  g.to_ref.assign(static_cast<std::size_t>(n), Rigid{});
  std::vector<bool> in(static_cast<std::size_t>(n), false);
  g.members = {ref};
  in[static_cast<std::size_t>(ref)] = true;
  Merge(g, sets[ref], ref, p);
  // Each impression left is compared with the template built so far; of those allowed to join,
  // the one that matches it best joins next, placed by that comparison (more of its minutiae
  // meet their counterparts there than in the reference alone) and bent onto it.
  std::vector<std::uint8_t> bytes(FeatureSize(FeatureKind::kRegistration));
  for (;;) {
    float min_x = 0, min_y = 0;
    MatchSet so_far;
    if (!WriteFeatureSet(Finish(g, sets, ref, p, min_x, min_y), bytes) ||
        !ParseFeatureSet(bytes, so_far)) {
      break;
    }
    int pick = -1;
    MatchResult picked;
    for (int k = 0; k < n; ++k) {
      if (in[static_cast<std::size_t>(k)]) continue;
      int weak = 0;
      bool strong = false;
      for (const int m : g.members) {
        weak += agree(m, k, p.enrolment.agreement_level);
        strong = strong || agree(m, k, p.enrolment.pair_level);
      }
      MatchResult m = MatchSets(so_far, sets[k], p.match, scratch, true);
      const bool by_template =
          g.members.size() >= 2 && FalseMatchProbability(m.raw) <= p.enrolment.template_level;
      if ((!strong && weak < 2 && !by_template) || m.pairs.size() < 3) continue;
      if (pick < 0 || m.raw > picked.raw) pick = k, picked = std::move(m);
    }
    if (pick < 0) break;
    // The matcher's best alignment was refitted to all its paired minutiae: better than a fit
    // to the few relaxation pairs (measured: templates matched clearly better on all three sets).
    Rigid r = picked.aligned ? FromAlignment(picked.alignment)
                             : EstimateRigid(so_far, sets[pick], picked.pairs);
    r.tx += min_x, r.ty += min_y;  // the template's frame back to the reference's
    g.to_ref[static_cast<std::size_t>(pick)] = r;
    g.members.push_back(pick);
    in[static_cast<std::size_t>(pick)] = true;
    Merge(g, sets[pick], pick, p);
  }
  if (g.members.size() < 2) return std::nullopt;
  if (g.members.size() == 2 && n > 3) {
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        if (!in[static_cast<std::size_t>(i)] && !in[static_cast<std::size_t>(j)] &&
            agree(i, j, p.enrolment.agreement_level)) {
          return std::nullopt;
        }
      }
    }
  }
  float min_x = 0, min_y = 0;
  return Finish(g, sets, ref, p, min_x, min_y);
}

}  // namespace fpengine
