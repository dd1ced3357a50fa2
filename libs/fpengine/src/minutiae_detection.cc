#include "minutiae_detection.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "ridge_skeleton.h"

namespace fpengine {
namespace {

constexpr int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

struct Candidate {
  int x, y;
  MinutiaType type;
  float angle = 0;
  bool removed = false;
  float reliability = 0;
};

struct Trace {
  float end_x, end_y;  // where the walk stopped
  int steps;
  int hit = -1;  // index of the minutia met on the way, or -1
};

float WrapAngle(float a) {
  while (a < 0)
    a += 2 * kPi;
  while (a >= 2 * kPi)
    a -= 2 * kPi;
  return a;
}

float AngleDifference(float a, float b) {  // in [0, pi]
  float d = std::fabs(WrapAngle(a) - WrapAngle(b));
  return d > kPi ? 2 * kPi - d : d;
}

// Follows the skeleton from (x, y) through the neighbour (sx, sy) for up to `length` steps.
Trace Follow(const BytePlane& sk, const Plane<int>& minutia_at, int x, int y, int sx, int sy,
             int length) {
  int px = x, py = y, cx = sx, cy = sy;
  Trace t{static_cast<float>(cx), static_cast<float>(cy), 1};
  for (int step = 1; step <= length; ++step) {
    t.end_x = static_cast<float>(cx);
    t.end_y = static_cast<float>(cy);
    t.steps = step;
    const int here = minutia_at.at(cx, cy);
    if (here >= 0) {
      t.hit = here;
      return t;
    }
    int nx = -1, ny = -1;
    for (int pass = 0; pass < 2 && nx < 0; ++pass) {
      for (int k = 0; k < 8; ++k) {
        const int qx = cx + kDx[k], qy = cy + kDy[k];
        if (!sk.contains(qx, qy) || !sk.at(qx, qy) || (qx == px && qy == py)) continue;
        if (qx == x && qy == y) continue;
        // First pass: not touching the pixel we came from (moves forward along the line).
        if (pass == 0 && std::abs(qx - px) <= 1 && std::abs(qy - py) <= 1) continue;
        nx = qx;
        ny = qy;
        if (!(k & 1)) break;  // prefer a 4-neighbour
      }
    }
    if (nx < 0) return t;  // the line ends
    px = cx;
    py = cy;
    cx = nx;
    cy = ny;
  }
  return t;
}

}  // namespace

Minutiae DetectMinutiae(const BytePlane& sk, const OrientationField& field,
                        const SegmentationMask& mask, const FloatPlane& strength,
                        const ExtractionParams& p, const BytePlane* creases, const BytePlane* wet) {
  std::vector<Candidate> cands;
  Plane<int> minutia_at(sk.width, sk.height, -1);
  for (int y = 1; y < sk.height - 1; ++y) {
    for (int x = 1; x < sk.width - 1; ++x) {
      if (!sk.at(x, y)) continue;
      const int code = NeighbourCode(sk, x, y);
      const int groups = NeighbourGroups(code);
      if (groups == 1 && std::popcount(static_cast<unsigned>(code)) == 1) {
        cands.push_back({x, y, MinutiaType::kEnding});
      } else if (groups >= 3) {
        cands.push_back({x, y, MinutiaType::kBifurcation});
      } else {
        continue;
      }
      minutia_at.at(x, y) = static_cast<int>(cands.size()) - 1;
    }
  }

  // Directions and the structural tests, from walks along each branch.
  for (std::size_t i = 0; i < cands.size(); ++i) {
    Candidate& c = cands[i];
    const int code = NeighbourCode(sk, c.x, c.y);
    std::vector<Trace> traces;
    int taken_groups_mask = 0;
    // One walk per neighbour group, starting from its first (4-neighbour preferred) pixel.
    for (int pass = 0; pass < 2; ++pass) {
      for (int k = 0; k < 8; ++k) {
        if (!(code >> k & 1) || ((k & 1) != pass)) continue;
        // Skip neighbours adjacent to an already followed start (same group).
        bool same = false;
        for (int j = 0; j < 8; ++j) {
          if ((taken_groups_mask >> j & 1) && std::abs(kDx[j] - kDx[k]) <= 1 &&
              std::abs(kDy[j] - kDy[k]) <= 1) {
            same = true;
          }
        }
        if (same) continue;
        taken_groups_mask |= 1 << k;
        traces.push_back(
            Follow(sk, minutia_at, c.x, c.y, c.x + kDx[k], c.y + kDy[k], p.trace_length));
      }
    }
    for (const Trace& t : traces) {
      if (t.hit >= 0 && t.hit != static_cast<int>(i) && t.steps < p.short_ridge) {
        // Spur, bridge, lake or short ridge: both ends are artefacts.
        c.removed = true;
        cands[t.hit].removed = true;
      } else if (t.hit >= 0 && t.hit != static_cast<int>(i) && t.steps < p.bridge_length &&
                 c.type == MinutiaType::kBifurcation &&
                 cands[t.hit].type == MinutiaType::kBifurcation) {
        // Two forks joined across the flow: a bridge over a valley that wet skin closed.
        const Candidate& o = cands[t.hit];
        const float line = std::atan2(static_cast<float>(o.y - c.y), static_cast<float>(o.x - c.x));
        const float theta = field.AngleAt(0.5f * (c.x + o.x), 0.5f * (c.y + o.y));
        const float off = AngleDifference(line, theta);
        const int bx = (c.x + o.x) / 2 / mask.block, by = (c.y + o.y) / 2 / mask.block;
        const bool in_wet =
            !wet || wet->width == 0 || (wet->contains(bx, by) && wet->at(bx, by) != 0);
        if (in_wet && std::min(off, kPi - off) > p.bridge_angle) {
          c.removed = true;
          cands[t.hit].removed = true;
        }
      }
    }
    if (c.type == MinutiaType::kEnding) {
      if (traces.empty()) {
        c.removed = true;
        continue;
      }
      c.angle = std::atan2(traces[0].end_y - c.y, traces[0].end_x - c.x);
    } else {
      if (traces.size() < 3) {
        c.removed = true;
        continue;
      }
      std::vector<float> dirs;
      for (int k = 0; k < 3; ++k) {
        dirs.push_back(std::atan2(traces[k].end_y - c.y, traces[k].end_x - c.x));
      }
      // The stem is the branch farthest in angle from the other two; the minutia points away
      // from it, between the two branches.
      int stem = 0;
      float best = -1;
      for (int k = 0; k < 3; ++k) {
        const float d = AngleDifference(dirs[k], dirs[(k + 1) % 3]) +
                        AngleDifference(dirs[k], dirs[(k + 2) % 3]);
        if (d > best) best = d, stem = k;
      }
      c.angle = dirs[stem] + kPi;
    }
    // Align with the smoothed field: it is more precise than the short walk.
    const float theta = field.AngleAt(static_cast<float>(c.x), static_cast<float>(c.y));
    const float a1 = theta, a2 = theta + kPi;
    c.angle = WrapAngle(AngleDifference(c.angle, a1) < AngleDifference(c.angle, a2) ? a1 : a2);
  }

  // Edge of the print.
  for (Candidate& c : cands) {
    if (!mask.Inside(static_cast<float>(c.x), static_cast<float>(c.y), p.border_distance)) {
      c.removed = true;
    }
  }
  // Creases: ridges end on both sides of them.
  if (creases && creases->width > 0) {
    const int cell = p.crease_cell;
    const int d = static_cast<int>(std::ceil(p.crease_distance));
    for (Candidate& c : cands) {
      for (int y = (c.y - d) / cell; y <= (c.y + d) / cell && !c.removed; ++y) {
        for (int x = (c.x - d) / cell; x <= (c.x + d) / cell && !c.removed; ++x) {
          if (creases->contains(x, y) && creases->at(x, y)) c.removed = true;
        }
      }
    }
  }
  // Broken ridges: two endings facing each other across a short gap.
  const float broken2 = p.broken_ridge_distance * p.broken_ridge_distance;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    if (cands[i].type != MinutiaType::kEnding) continue;
    for (std::size_t j = i + 1; j < cands.size(); ++j) {
      if (cands[j].type != MinutiaType::kEnding) continue;
      const float dx = static_cast<float>(cands[j].x - cands[i].x);
      const float dy = static_cast<float>(cands[j].y - cands[i].y);
      if (dx * dx + dy * dy > broken2) continue;
      const float line = std::atan2(dy, dx);  // from i to j
      if (AngleDifference(cands[i].angle, line + kPi) < p.broken_ridge_angle &&
          AngleDifference(cands[j].angle, line) < p.broken_ridge_angle) {
        cands[i].removed = cands[j].removed = true;
      }
    }
  }
  // Clusters: three or more minutiae within a small radius are noise.
  const float cluster2 = p.cluster_radius * p.cluster_radius;
  std::vector<int> close(cands.size(), 0);
  for (std::size_t i = 0; i < cands.size() && p.cluster_radius > 0; ++i) {
    for (std::size_t j = i + 1; j < cands.size(); ++j) {
      const float dx = static_cast<float>(cands[j].x - cands[i].x);
      const float dy = static_cast<float>(cands[j].y - cands[i].y);
      if (dx * dx + dy * dy <= cluster2) ++close[i], ++close[j];
    }
  }
  Minutiae out;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    const Candidate& c = cands[i];
    if (c.removed || close[i] >= 2) continue;
    // Reliability: ridge-flow coherence, lowered near the print's edge.
    float rel = std::clamp(field.CoherenceAt(c.x, c.y) * 1.25f, 0.0f, 1.0f);
    if (p.reliability_strength > 0) {
      // Ridge strength over the 3x3 blocks around it, full weight from a typical block.
      const int bx = c.x / mask.block, by = c.y / mask.block;
      float sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx)
          sum += strength.clamped(bx + dx, by + dy);
      }
      rel *= std::clamp(sum / (9 * p.reliability_strength), 0.0f, 1.0f);
    }
    if (!mask.Inside(static_cast<float>(c.x), static_cast<float>(c.y), 2 * p.border_distance)) {
      rel *= 0.7f;
    }
    out.push_back({static_cast<float>(c.x), static_cast<float>(c.y), c.angle, c.type, rel});
  }
  if (static_cast<int>(out.size()) > p.max_minutiae) {
    std::stable_sort(out.begin(), out.end(), [](const Minutia& a, const Minutia& b) {
      return a.reliability > b.reliability;
    });
    out.resize(p.max_minutiae);
  }
  return out;
}

}  // namespace fpengine
