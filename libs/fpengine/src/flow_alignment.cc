#include "flow_alignment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace fpengine {
namespace {

constexpr int kCoarseCell = 32;   // px; the coarse grids' cells (whole cells of the grid)
constexpr int kMostShifts = 32;   // shifts a side on the coarse grid at most
constexpr int kCandidates = 8;    // coarse alignments refined at most
constexpr int kRefineLevels = 3;  // halvings of the refining steps

// A grid pooled into cells of k x k of its own: the mean doubled-angle vector of the cells
// holding flow, kept where at least half of them do and they agree (length 0.5 or more).
struct Coarse {
  int cell = 0, cols = 0, rows = 0;
  std::array<float, kFlowCells> c{}, s{};  // cos, sin of twice the angle; 0 where empty
  std::array<std::uint8_t, kFlowCells> on{};
};

void Pool(const FlowGrid& g, Coarse& out) {
  const int k = std::max(1, (kCoarseCell + g.cell - 1) / g.cell);
  out.cell = k * g.cell;
  out.cols = (g.cols + k - 1) / k;
  out.rows = (g.rows + k - 1) / k;
  std::array<std::uint8_t, kFlowCells> count{};
  out.c.fill(0);
  out.s.fill(0);
  out.on.fill(0);
  for (int r = 0; r < g.rows; ++r) {
    for (int col = 0; col < g.cols; ++col) {
      const int code = g.code[r * g.cols + col];
      if (code == 0) continue;
      const int q = (r / k) * out.cols + col / k;
      const float angle = 2 * FlowAngle(code);
      out.c[q] += std::cos(angle);
      out.s[q] += std::sin(angle);
      ++count[q];
    }
  }
  const int least = std::max(1, k * k / 2);
  for (int q = 0; q < out.cols * out.rows; ++q) {
    const float len = std::hypot(out.c[q], out.s[q]);
    if (count[q] < least || len < 0.5f * count[q]) {
      out.c[q] = out.s[q] = 0;
      continue;
    }
    out.c[q] /= len;
    out.s[q] /= len;
    out.on[q] = 1;
  }
}

struct Candidate {
  float score = -1e30f;
  Alignment t;
};

// Sum of the cells' agreement less the margin for each, over the fine grids; -inf under the
// least overlap.
float Judge(const FlowGrid& a, const FlowGrid& b, const Alignment& t, const FlowSearchParams& p) {
  const FlowAgreement f = CompareFlow(a, b, t);
  if (f.overlap < p.min_cells) return -1e30f;
  return f.sum_cos - p.margin * static_cast<float>(f.overlap);
}

// t with its anchor moved to the centroid of a's cells that lie over flow of b (t unchanged
// when none does).
Alignment AnchorInOverlap(const FlowGrid& a, const FlowGrid& b, const Alignment& t) {
  const float c = std::cos(t.angle), s = std::sin(t.angle);
  float sx = 0, sy = 0;
  int n = 0;
  for (int r = 0; r < a.rows; ++r) {
    for (int col = 0; col < a.cols; ++col) {
      if (a.code[r * a.cols + col] == 0) continue;
      const float x = (col + 0.5f) * a.cell - t.to_x, y = (r + 0.5f) * a.cell - t.to_y;
      if (b.CodeAt(c * x + s * y + t.from_x, -s * x + c * y + t.from_y) == 0) continue;
      sx += x, sy += y, ++n;
    }
  }
  if (n == 0) return t;
  const float dx = sx / n, dy = sy / n;  // from the old anchor, in a's frame
  return {t.angle, c * dx + s * dy + t.from_x, -s * dx + c * dy + t.from_y, t.to_x + dx,
          t.to_y + dy};
}

bool Near(const Alignment& x, const Alignment& y, float angle, float distance) {
  if (std::fabs(x.angle - y.angle) > angle) return false;
  // Where y places x's anchor of b, against where x does.
  const float c = std::cos(y.angle), s = std::sin(y.angle);
  const float dx = x.from_x - y.from_x, dy = x.from_y - y.from_y;
  const float ex = c * dx - s * dy + y.to_x - x.to_x, ey = s * dx + c * dy + y.to_y - x.to_y;
  return ex * ex + ey * ey <= distance * distance;
}

// Keeps the best `n` of distinct candidates in `list` (sorted, best first).
void Offer(Candidate cand, Candidate* list, int& count, int n, float angle, float distance) {
  for (int q = 0; q < count; ++q) {
    if (!Near(cand.t, list[q].t, angle, distance)) continue;
    if (cand.score <= list[q].score) return;
    for (int r = q; r + 1 < count; ++r)
      list[r] = list[r + 1];
    --count;
    break;
  }
  int at = count;
  while (at > 0 && list[at - 1].score < cand.score)
    --at;
  if (at >= n) return;
  count = std::min(count + 1, n);
  for (int r = count - 1; r > at; --r)
    list[r] = list[r - 1];
  list[at] = cand;
}

}  // namespace

int SearchFlowAlignments(const FlowGrid& a, const FlowGrid& b, const FlowSearchParams& p,
                         Alignment* out, int max_out) {
  if (a.empty() || b.empty() || max_out <= 0) return 0;
  Coarse ca, cb;
  Pool(a, ca);
  Pool(b, cb);
  // a's coarse cells, relative to their centroid; the centroid of b's.
  struct Cell {
    float x, y, c, s;
  };
  std::array<Cell, kFlowCells> cells;
  int na = 0;
  float max = 0, may = 0, mbx = 0, mby = 0;
  int nb = 0;
  for (int q = 0; q < ca.cols * ca.rows; ++q) {
    if (!ca.on[q]) continue;
    cells[na++] = {(q % ca.cols + 0.5f) * ca.cell, (q / ca.cols + 0.5f) * ca.cell, ca.c[q],
                   ca.s[q]};
    max += cells[na - 1].x, may += cells[na - 1].y;
  }
  for (int q = 0; q < cb.cols * cb.rows; ++q) {
    if (!cb.on[q]) continue;
    mbx += (q % cb.cols + 0.5f) * cb.cell, mby += (q / cb.cols + 0.5f) * cb.cell;
    ++nb;
  }
  const float area = static_cast<float>(ca.cell) * ca.cell;
  const float fine_area = static_cast<float>(a.cell) * a.cell;
  const int least = std::max(1, static_cast<int>(p.min_cells * fine_area / area));
  if (na < least || nb == 0) return 0;
  max /= na, may /= na, mbx /= nb, mby /= nb;
  for (int i = 0; i < na; ++i)
    cells[i].x -= max, cells[i].y -= may;

  // Shifts of one coarse cell of b: a's cells step whole cells over b's grid.
  const float step = static_cast<float>(cb.cell);
  const int side = std::min(kMostShifts, 2 * static_cast<int>(p.reach / step) + 1);
  const float start = -step * (side / 2);
  Candidate best[kCandidates];
  int found = 0;
  const int want = std::min(kCandidates, 2 * max_out);
  std::array<float, kMostShifts * kMostShifts> re, im;
  std::array<int, kMostShifts * kMostShifts> n;
  const int turns = p.angle_step > 0 ? static_cast<int>(p.angle_range / p.angle_step) : 0;
  for (int turn = -turns; turn <= turns; ++turn) {
    const float angle = turn * p.angle_step;
    const float c = std::cos(angle), s = std::sin(angle);
    re.fill(0), im.fill(0), n.fill(0);
    for (int i = 0; i < na; ++i) {
      const Cell& e = cells[i];
      // Where the cell lands in b at the first shift, in b's coarse cells.
      const float x = c * e.x + s * e.y + mbx + start, y = -s * e.x + c * e.y + mby + start;
      const int ix = static_cast<int>(std::floor(x / step)),
                iy = static_cast<int>(std::floor(y / step));
      const int kx0 = std::max(0, -ix), kx1 = std::min(side, cb.cols - ix);
      const int ky0 = std::max(0, -iy), ky1 = std::min(side, cb.rows - iy);
      for (int ky = ky0; ky < ky1; ++ky) {
        const int row = (iy + ky) * cb.cols + ix;
        for (int kx = kx0; kx < kx1; ++kx) {
          const int q = row + kx;
          const int k = ky * kMostShifts + kx;
          // a times the conjugate of b; b's zeros where it has no flow add nothing.
          re[k] += e.c * cb.c[q] + e.s * cb.s[q];
          im[k] += e.s * cb.c[q] - e.c * cb.s[q];
          n[k] += cb.on[q];
        }
      }
    }
    const float c2 = std::cos(2 * angle), s2 = std::sin(2 * angle);
    for (int ky = 0; ky < side; ++ky) {
      for (int kx = 0; kx < side; ++kx) {
        const int k = ky * kMostShifts + kx;
        if (n[k] < least) continue;
        const float score = re[k] * c2 + im[k] * s2 - p.margin * static_cast<float>(n[k]);
        // a's centroid lands on b's point `from` at this turn and shift.
        const Alignment t{angle, mbx + start + kx * step, mby + start + ky * step, max, may};
        Offer({score, t}, best, found, want, 0.5f * p.angle_step, 0.75f * step);
      }
    }
  }

  // Each refined by halving steps of turn and shift on the fine grids.
  Candidate refined[kCandidates];
  int kept = 0;
  for (int q = 0; q < found; ++q) {
    Candidate cur{Judge(a, b, best[q].t, p), best[q].t};
    float da = 0.5f * p.angle_step, ds = 0.5f * step;
    // The alignment last moved from: judged already, below the current one, so it cannot win
    // again (met again where a step back rounds to it exactly).
    Alignment left{};
    bool has_left = false;
    for (int level = 0; level < kRefineLevels; ++level, da *= 0.5f, ds *= 0.5f) {
      for (int moves = 0, moved = 1; moved && moves < 8; ++moves) {
        moved = 0;
        const Alignment base = cur.t;
        const Alignment tries[6] = {
            {base.angle + da, base.from_x, base.from_y, base.to_x, base.to_y},
            {base.angle - da, base.from_x, base.from_y, base.to_x, base.to_y},
            {base.angle, base.from_x + ds, base.from_y, base.to_x, base.to_y},
            {base.angle, base.from_x - ds, base.from_y, base.to_x, base.to_y},
            {base.angle, base.from_x, base.from_y + ds, base.to_x, base.to_y},
            {base.angle, base.from_x, base.from_y - ds, base.to_x, base.to_y}};
        for (const Alignment& t : tries) {
          if (has_left && std::memcmp(&t, &left, sizeof(Alignment)) == 0) continue;
          const float v = Judge(a, b, t, p);
          if (v > cur.score) cur = {v, t}, moved = 1;
        }
        if (moved) left = base, has_left = true;
      }
    }
    if (cur.score <= -1e29f) continue;
    cur.t = AnchorInOverlap(a, b, cur.t);
    Offer(cur, refined, kept, max_out, 0.5f * p.angle_step, 0.5f * step);
  }
  for (int q = 0; q < kept; ++q)
    out[q] = refined[q].t;
  return kept;
}

}  // namespace fpengine
