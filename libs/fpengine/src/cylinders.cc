/*
 * Builds, for each minutia, a bit-packed picture of its neighbours: a disc of cells turned to the
 * minutia's direction, each cell holding one bit per direction bin, set where Gaussian-weighted
 * neighbour contributions reach a threshold. A second mask marks the cells whose centres lie near
 * the convex hull of all minutiae. CylinderSimilarity compares two such pictures over the cells
 * valid in both. CellsInDisc and DiscCells give the count and the bit mask of the disc's cells.
 */
#include "cylinders.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "plane.h"

namespace fpengine {
namespace {

struct Point {
  float x, y;
};

float Cross(Point o, Point a, Point b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Points are sorted by x then y, and a lower and an upper chain are built, dropping points that
// make no strict left turn, so collinear points go. The last point repeats the first and is cut.
// Fewer than 3 points come back sorted, as they are.
std::vector<Point> ConvexHull(std::vector<Point> pts) {
  std::sort(pts.begin(), pts.end(),
            [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (pts.size() < 3) return pts;
  std::vector<Point> h(2 * pts.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && Cross(h[k - 2], h[k - 1], pts[i]) <= 0)
      --k;
    h[k++] = pts[i];
  }
  for (std::size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Cross(h[k - 2], h[k - 1], pts[i - 1]) <= 0)
      --k;
    h[k++] = pts[i - 1];
  }
  h.resize(k - 1);
  return h;
}

// Distance from q to the hull (0 inside). The hull is counter-clockwise in image coordinates'
// sense of Cross > 0.
float HullDistance(const std::vector<Point>& hull, Point q) {
  // With no hull every point is far away, so no grid node counts as near the print.
  if (hull.empty()) return 1e9f;
  if (hull.size() == 1) return std::hypot(q.x - hull[0].x, q.y - hull[0].y);
  // Inside only if no edge has q on its right; a hull of two points has no inside and gives the
  // distance to its segment.
  bool inside = hull.size() >= 3;
  float best = 1e9f;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const Point a = hull[i], b = hull[(i + 1) % hull.size()];
    if (Cross(a, b, q) < 0) inside = false;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    best = std::min(best, std::hypot(q.x - (a.x + t * dx), q.y - (a.y + t * dy)));
  }
  return inside ? 0.0f : best;
}

float Wrap(float a) {  // to [-pi, pi)
  while (a < -kPi)
    a += 2 * kPi;
  while (a >= kPi)
    a -= 2 * kPi;
  return a;
}

bool CellInDisc(int i, int j) {
  // Cell centres are taken relative to the disc's centre and tested against a radius of half the
  // side: e.g. 8 cells a side keep 52 of 64.
  const float u = i - (kCellsPerSide - 1) / 2.0f, v = j - (kCellsPerSide - 1) / 2.0f;
  return u * u + v * v <= (kCellsPerSide / 2.0f) * (kCellsPerSide / 2.0f);
}

}  // namespace

int CellsInDisc() {
  int n = 0;
  for (int j = 0; j < kCellsPerSide; ++j) {
    for (int i = 0; i < kCellsPerSide; ++i)
      n += CellInDisc(i, j);
  }
  return n;
}

std::uint64_t DiscCells() {
  static_assert(kCellWords == 1, "one word of cells");
  std::uint64_t m = 0;
  for (int j = 0; j < kCellsPerSide; ++j) {
    for (int i = 0; i < kCellsPerSide; ++i)
      m |= static_cast<std::uint64_t>(CellInDisc(i, j)) << (j * kCellsPerSide + i);
  }
  return m;
}

std::vector<Cylinder> ComputeCylinders(const Minutiae& m, const CylinderParams& p) {
  std::vector<Point> pts;
  for (const Minutia& q : m)
    pts.push_back({q.x, q.y});
  const std::vector<Point> hull = ConvexHull(pts);
  // Whether a point is near the print, on a grid of kHullStep px over the minutiae's reach
  // (one hull test a grid node instead of one a cell of every cylinder).
  constexpr float kHullStep = 8.0f;
  // Bounding box of the minutiae, grown by the radius, since every disc cell centre lies within
  // the radius of its minutia.
  float gx0 = 0, gy0 = 0, gx1 = 0, gy1 = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    gx0 = i ? std::min(gx0, pts[i].x) : pts[i].x, gx1 = i ? std::max(gx1, pts[i].x) : pts[i].x;
    gy0 = i ? std::min(gy0, pts[i].y) : pts[i].y, gy1 = i ? std::max(gy1, pts[i].y) : pts[i].y;
  }
  gx0 -= p.radius, gy0 -= p.radius, gx1 += p.radius, gy1 += p.radius;
  // The + 2 adds one node for the truncation and one for rounding to the nearest node at the far
  // edge.
  const int gw = static_cast<int>((gx1 - gx0) / kHullStep) + 2;
  const int gh = static_cast<int>((gy1 - gy0) / kHullStep) + 2;
  std::vector<std::uint8_t> near_print(static_cast<std::size_t>(gw) * gh, 0);
  if (!pts.empty()) {
    for (int y = 0; y < gh; ++y) {
      for (int x = 0; x < gw; ++x) {
        near_print[static_cast<std::size_t>(y) * gw + x] =
            HullDistance(hull, {gx0 + x * kHullStep, gy0 + y * kHullStep}) <= p.hull_margin;
      }
    }
  }
  auto is_near_print = [&](Point q) {
    // Nearest grid node, so the hull test is off by up to about 5.7 px (half a diagonal step).
    const int x = static_cast<int>(std::lround((q.x - gx0) / kHullStep));
    const int y = static_cast<int>(std::lround((q.y - gy0) / kHullStep));
    return x >= 0 && y >= 0 && x < gw && y < gh && near_print[static_cast<std::size_t>(y) * gw + x];
  };
  const float cell = 2 * p.radius / kCellsPerSide;
  const float bin = 2 * kPi / kDirectionBins;
  const float gs_norm = 1.0f / (p.sigma_s * std::sqrt(2 * kPi));
  // Neighbours out to radius + 3 sigma_s are used because they still reach cells at the disc's
  // edge.
  const float reach = p.radius + 3 * p.sigma_s;
  // min_valid_cells is a share of the disc's cells, rounded up.
  const int min_cells = static_cast<int>(std::ceil(p.min_valid_cells * CellsInDisc()));
  std::vector<Cylinder> out(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    const Minutia& c = m[i];
    const float ca = std::cos(c.angle), sa = std::sin(c.angle);
    // Neighbours that can reach the disc, with their relative directions' bin contributions.
    struct Neighbour {
      float x, y;
      float dir[kDirectionBins];
    };
    std::vector<Neighbour> near;
    for (std::size_t t = 0; t < m.size(); ++t) {
      if (t == i) continue;
      if (std::hypot(m[t].x - c.x, m[t].y - c.y) > reach) continue;
      Neighbour nb{m[t].x, m[t].y, {}};
      const float d_theta = Wrap(m[t].angle - c.angle);
      for (int k = 0; k < kDirectionBins; ++k) {
        const float alpha = Wrap(-kPi + (k + 0.5f) * bin - d_theta);
        const float s = p.sigma_d * std::sqrt(2.0f);
        // The Gaussian (sigma_d) mass of the direction difference that falls in bin k, whose
        // centre runs from -pi + bin / 2. Wrapping lets a difference near pi reach the bins at
        // both ends.
        nb.dir[k] = 0.5f * (std::erf((alpha + bin / 2) / s) - std::erf((alpha - bin / 2) / s));
      }
      near.push_back(nb);
    }
    // Contributions: each neighbour reaches the cells within 3 sigma of it.
    float sum[kCellsPerSide * kCellsPerSide][kDirectionBins] = {};
    const float half = (kCellsPerSide - 1) / 2.0f;
    const float reach_cells = 3 * p.sigma_s / cell;
    for (const Neighbour& nb : near) {
      const float dx = nb.x - c.x, dy = nb.y - c.y;
      // The neighbour's offset, turned by minus the minutia's angle into cell units, with cell (0,
      // 0) at the corner.
      const float fu = (ca * dx + sa * dy) / cell + half;  // in the cylinder's turned frame
      const float fv = (-sa * dx + ca * dy) / cell + half;
      const int i0 = std::max(0, static_cast<int>(std::ceil(fu - reach_cells)));
      const int i1 = std::min(kCellsPerSide - 1, static_cast<int>(std::floor(fu + reach_cells)));
      const int j0 = std::max(0, static_cast<int>(std::ceil(fv - reach_cells)));
      const int j1 = std::min(kCellsPerSide - 1, static_cast<int>(std::floor(fv + reach_cells)));
      for (int j = j0; j <= j1; ++j) {
        for (int ii = i0; ii <= i1; ++ii) {
          const float du = (ii - fu) * cell, dv = (j - fv) * cell;
          const float d2 = du * du + dv * dv;
          // The square bounds trimmed to a disc of 3 sigma_s.
          if (d2 > 9 * p.sigma_s * p.sigma_s) continue;
          const float gs = gs_norm * std::exp(-0.5f * d2 / (p.sigma_s * p.sigma_s));
          float* cell_sum = sum[j * kCellsPerSide + ii];
          for (int k = 0; k < kDirectionBins; ++k)
            cell_sum[k] += gs * nb.dir[k];
        }
      }
    }
    Cylinder cyl;
    int valid_cells = 0;
    for (int j = 0; j < kCellsPerSide; ++j) {
      for (int ii = 0; ii < kCellsPerSide; ++ii) {
        if (!CellInDisc(ii, j)) continue;
        const float u = (ii - half) * cell;
        const float v = (j - half) * cell;
        // The cell centre turned back into image coordinates, to test it against the print.
        const Point centre{c.x + u * ca - v * sa, c.y + u * sa + v * ca};
        if (!is_near_print(centre)) continue;
        const int bit = j * kCellsPerSide + ii;
        cyl.valid[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        ++valid_cells;
        for (int k = 0; k < kDirectionBins; ++k) {
          // Only valid cells get direction bits, so no bit is set outside valid.
          if (sum[bit][k] >= p.contribution_threshold) {
            cyl.bits[k][bit >> 6] |= std::uint64_t{1} << (bit & 63);
          }
        }
      }
    }
    int neighbours = 0;
    for (const Neighbour& nb : near) {
      if (std::hypot(nb.x - c.x, nb.y - c.y) <= p.radius) ++neighbours;
    }
    // Too few valid cells, or too few neighbours within the radius itself, leave a default
    // Cylinder in place.
    if (valid_cells < min_cells || neighbours < p.min_neighbours) cyl = Cylinder{};
    out[i] = cyl;
  }
  return out;
}

float CylinderSimilarity(const Cylinder& a, const Cylinder& b, int min_common) {
  std::uint64_t common[kCellWords];
  int n = 0;
  for (int w = 0; w < kCellWords; ++w) {
    common[w] = a.valid[w] & b.valid[w];
    n += std::popcount(common[w]);
  }
  if (n < min_common) return 0.0f;
  // Only cells valid in both are counted, so cylinders that are partly covered are compared on the
  // part that both see.
  int pa = 0, pb = 0, both = 0;
  for (int k = 0; k < kDirectionBins; ++k) {
    for (int w = 0; w < kCellWords; ++w) {
      const std::uint64_t va = a.bits[k][w] & common[w], vb = b.bits[k][w] & common[w];
      pa += std::popcount(va);
      pb += std::popcount(vb);
      both += std::popcount(va & vb);
    }
  }
  const int px = pa + pb - 2 * both;  // popcount(va ^ vb) summed
  // Both empty on the shared cells gives 0 rather than 0 / 0.
  if (pa + pb == 0) return 0.0f;
  static const auto roots = [] {
    std::array<float, 64 * kCellWords * kDirectionBins + 1> r{};
    for (std::size_t i = 0; i < r.size(); ++i)
      r[i] = std::sqrt(static_cast<float>(i));
    return r;
  }();
  // Uses the roots of the bit counts: pa 4, pb 4, both 3 give px 2 and 1 - 1.41 / 4 = 0.65. Equal
  // bit sets give 1, and disjoint ones of equal size give 1 - sqrt 2 / 2 = 0.29. The table holds a
  // root for every count up to all bits of all bins.
  return 1.0f - roots[px] / (roots[pa] + roots[pb]);
}

}  // namespace fpengine
