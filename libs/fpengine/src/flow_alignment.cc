#include "flow_alignment.h"

#include "coarse_flow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace fpengine {
namespace {

constexpr int kCoarseCell = 32;   // px; the coarse grids' cells (whole cells of the grid)
constexpr int kCandidates = 8;    // coarse alignments refined at most
constexpr int kRefineLevels = 3;  // halvings of the refining steps

struct Candidate {
  float score = -1e30f;
  Alignment t;
};

// An alignment's worth: the sum of the cells' agreement less the margin for each, over the
// fine grids; -1e30 under the least overlap. Known exactly, or only to lie in [lo, hi].
struct Worth {
  double lo = -1e30, hi = -1e30;
  float exact = -1e30f;
  bool known = true;
};

Worth Exactly(float v) {
  return {v, v, v, true};
}

Worth Judge(const FlowGrid& a, const FlowGrid& b, const Alignment& t, const FlowSearchParams& p) {
  const FlowAgreement f = CompareFlow(a, b, t);
  if (f.overlap < p.min_cells) return Exactly(-1e30f);
  return Exactly(f.sum_cos - p.margin * static_cast<float>(f.overlap));
}

// The worth from the flow's estimate where there is one (the overlap exact, the sum within a
// bound that covers the float sum's rounding and the last subtraction's), else exactly.
Worth Estimate(const FlowGrid& a, const FlowRows& rows, const FlowGrid& b, const Alignment& t,
               const FlowSearchParams& p) {
  FlowEstimate e;
  if (!p.wide || !EstimateFlow(a, rows, b, t, e)) return Judge(a, b, t, p);
  if (e.overlap < p.min_cells) return Exactly(-1e30f);
  const double n = e.overlap, margin = p.margin, u = std::ldexp(1.0, -24);
  const double value = e.sum - margin * n;
  const double error = e.error + u * (2 * margin * n + n + 2) + 1e-6;
  return {value - error, value + error, 0, false};
}

// Whether worth v of alignment tv is above worth w of tw, as their exact values compare;
// either is made exact where their bounds leave it open.
bool Above(const FlowGrid& a, const FlowGrid& b, const FlowSearchParams& p, Worth& v,
           const Alignment& tv, Worth& w, const Alignment& tw) {
  if (v.known && w.known) return v.exact > w.exact;
  if (v.lo > w.hi) return true;
  if (v.hi < w.lo) return false;
  if (!v.known) v = Judge(a, b, tv, p);
  if (!w.known) w = Judge(a, b, tw, p);
  return v.exact > w.exact;
}

// The alignments one refinement has judged, by their bits (open addressing).
class JudgedSet {
 public:
  void Clear() { used_.fill(0); }
  // False when t was added before.
  bool Add(const Alignment& t) {
    std::uint32_t w[5];
    std::memcpy(w, &t, sizeof w);
    std::uint64_t h = 0x9E3779B97F4A7C15u;
    for (const std::uint32_t v : w)
      h = (h ^ v) * 0xFF51AFD7ED558CCDu;
    for (auto at = static_cast<std::size_t>(h >> 55);; at = (at + 1) % kSlots) {
      if (!used_[at]) {
        used_[at] = 1;
        slot_[at] = t;
        return true;
      }
      if (std::memcmp(&slot_[at], &t, sizeof t) == 0) return false;
    }
  }

 private:
  // More than a refinement judges (1 + 3 levels x 8 moves x 6 steps), so never full.
  static constexpr std::size_t kSlots = 512;
  std::array<Alignment, kSlots> slot_;
  std::array<std::uint8_t, kSlots> used_{};
};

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
  CoarseFlow ca, cb;
  PoolFlow(a, kCoarseCell, ca);
  PoolFlow(b, kCoarseCell, cb);
  // a's coarse cells, relative to their centroid; the centroid of b's.
  struct Cell {
    float x, y, c, s;
  };
  std::array<Cell, kFlowCells> cells;
  int na = 0;
  float max = 0, may = 0, mbx = 0, mby = 0;
  int nb = 0;
  for (int q = 0; q < ca.cols * ca.rows; ++q) {
    if (ca.On(q) == 0) continue;
    cells[na++] = {(q % ca.cols + 0.5f) * ca.cell, (q / ca.cols + 0.5f) * ca.cell, ca.C(q),
                   ca.S(q)};
    max += cells[na - 1].x, may += cells[na - 1].y;
  }
  for (int q = 0; q < cb.cols * cb.rows; ++q) {
    if (cb.On(q) == 0) continue;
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
  std::array<LandedCell, kFlowCells> landed;
  ShiftSums sums;
  const int turns = p.angle_step > 0 ? static_cast<int>(p.angle_range / p.angle_step) : 0;
  for (int turn = -turns; turn <= turns; ++turn) {
    const float angle = turn * p.angle_step;
    const float c = std::cos(angle), s = std::sin(angle);
    int nl = 0;
    for (int i = 0; i < na; ++i) {
      const Cell& e = cells[i];
      // Where the cell lands in b at the first shift, in b's coarse cells.
      const float x = c * e.x + s * e.y + mbx + start, y = -s * e.x + c * e.y + mby + start;
      const int ix = static_cast<int>(std::floor(x / step)),
                iy = static_cast<int>(std::floor(y / step));
      const int kx0 = std::max(0, -ix), kx1 = std::min(side, cb.cols - ix);
      const int ky0 = std::max(0, -iy), ky1 = std::min(side, cb.rows - iy);
      if (kx0 >= kx1 || ky0 >= ky1) continue;
      landed[nl++] = {e.c, e.s, ix, iy, kx0, kx1, ky0, ky1};
    }
    SumShifts(cb, landed.data(), nl, side, sums, p.wide);
    const float c2 = std::cos(2 * angle), s2 = std::sin(2 * angle);
    for (int ky = 0; ky < side; ++ky) {
      for (int kx = 0; kx < side; ++kx) {
        const int k = ky * kMostShifts + kx;
        if (sums.n[k] < least) continue;
        const float score = sums.re[k] * c2 + sums.im[k] * s2 - p.margin * sums.n[k];
        // A full list keeps every entry against a candidate no better than its last.
        if (found == want && score <= best[want - 1].score) continue;
        // a's centroid lands on b's point `from` at this turn and shift.
        const Alignment t{angle, mbx + start + kx * step, mby + start + ky * step, max, may};
        Offer({score, t}, best, found, want, 0.5f * p.angle_step, 0.75f * step);
      }
    }
  }

  // Each refined by halving steps of turn and shift on the fine grids. A step's worth is
  // estimated first and computed exactly only where the estimate cannot tell whether it beats
  // the current one: every comparison comes out as the exact values', so the steps taken are.
  Candidate refined[kCandidates];
  int kept = 0;
  FlowRows a_rows;
  if (found > 0) FindFlowRows(a, a_rows);
  JudgedSet judged;
  for (int q = 0; q < found; ++q) {
    Alignment cur = best[q].t;
    Worth cur_worth = Estimate(a, a_rows, b, cur, p);
    float da = 0.5f * p.angle_step, ds = 0.5f * step;
    // An alignment judged before in this refinement is at most the current one (it lost to the
    // one current then, or was current and has been beaten since): it cannot win again (met
    // again where steps back and across round to it exactly).
    judged.Clear();
    judged.Add(cur);
    for (int level = 0; level < kRefineLevels; ++level, da *= 0.5f, ds *= 0.5f) {
      for (int moves = 0, moved = 1; moved && moves < 8; ++moves) {
        moved = 0;
        const Alignment base = cur;
        const Alignment tries[6] = {
            {base.angle + da, base.from_x, base.from_y, base.to_x, base.to_y},
            {base.angle - da, base.from_x, base.from_y, base.to_x, base.to_y},
            {base.angle, base.from_x + ds, base.from_y, base.to_x, base.to_y},
            {base.angle, base.from_x - ds, base.from_y, base.to_x, base.to_y},
            {base.angle, base.from_x, base.from_y + ds, base.to_x, base.to_y},
            {base.angle, base.from_x, base.from_y - ds, base.to_x, base.to_y}};
        for (const Alignment& t : tries) {
          if (!judged.Add(t)) continue;
          Worth v = Estimate(a, a_rows, b, t, p);
          if (Above(a, b, p, v, t, cur_worth, cur)) cur = t, cur_worth = v, moved = 1;
        }
      }
    }
    if (!cur_worth.known) cur_worth = Judge(a, b, cur, p);
    if (cur_worth.exact <= -1e29f) continue;
    // A full list keeps every entry against a candidate no better than its last.
    if (kept == max_out && cur_worth.exact <= refined[max_out - 1].score) continue;
    Offer({cur_worth.exact, AnchorInOverlap(a, b, cur)}, refined, kept, max_out,
          0.5f * p.angle_step, 0.5f * step);
  }
  for (int q = 0; q < kept; ++q)
    out[q] = refined[q].t;
  return kept;
}

}  // namespace fpengine
