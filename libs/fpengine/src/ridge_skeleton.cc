#include "ridge_skeleton.h"

#include "plane_memory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fpengine {
namespace {

constexpr int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

std::array<std::uint8_t, 256> MakeGroupTable() {
  std::array<std::uint8_t, 256> t{};
  for (int code = 0; code < 256; ++code) {
    int parent[8];
    for (int i = 0; i < 8; ++i)
      parent[i] = i;
    auto find = [&](int i) {
      while (parent[i] != i)
        i = parent[i];
      return i;
    };
    auto join = [&](int a, int b) {
      if ((code >> a & 1) && (code >> b & 1)) parent[find(a)] = find(b);
    };
    for (int i = 0; i < 8; ++i)
      join(i, (i + 1) % 8);  // ring neighbours touch
    for (int i = 0; i < 8; i += 2)
      join(i, (i + 2) % 8);  // N-E, E-S, S-W, W-N touch diagonally
    int groups = 0;
    for (int i = 0; i < 8; ++i) {
      if ((code >> i & 1) && find(i) == i) ++groups;
    }
    t[code] = static_cast<std::uint8_t>(groups);
  }
  return t;
}

const std::array<std::uint8_t, 256>& GroupTable() {
  static const std::array<std::uint8_t, 256> table = MakeGroupTable();
  return table;
}

// Zhang-Suen deletion tables for the two sub-iterations.
std::array<std::array<bool, 256>, 2> MakeThinTables() {
  std::array<std::array<bool, 256>, 2> t{};
  for (int code = 0; code < 256; ++code) {
    auto P = [&](int i) { return (code >> i) & 1; };  // 0 N, 1 NE, 2 E, 3 SE, 4 S, 5 SW, 6 W, 7 NW
    const int b = std::popcount(static_cast<unsigned>(code));
    int a = 0;
    for (int i = 0; i < 8; ++i)
      a += (!P(i) && P((i + 1) % 8));
    const bool base = b >= 2 && b <= 6 && a == 1;
    t[0][code] = base && !(P(0) && P(2) && P(4)) && !(P(2) && P(4) && P(6));
    t[1][code] = base && !(P(0) && P(2) && P(6)) && !(P(0) && P(4) && P(6));
  }
  return t;
}

// Flips 8-connected components of ridge pixels (value 1), or 4-connected components of
// valley pixels (value 0, the dual connectivity), smaller than `min_area`. `s` has a frame of
// kFrame pixels that belong to neither.
constexpr std::uint8_t kFrame = 2;

void RemoveSmallComponents(BytePlane& s, std::uint8_t value, int min_area) {
  const int pw = s.width;
  const int ridge_steps[8] = {-pw, -pw + 1, 1, pw + 1, pw, pw - 1, -1, -pw - 1};
  PlaneVector<std::uint8_t> seen(s.values.size(), 0);
  PlaneVector<int> members, stack;
  members.reserve(s.values.size());
  stack.reserve(s.values.size());
  std::uint8_t* v = s.values.data();
  for (int start = 0; start < static_cast<int>(s.values.size()); ++start) {
    if (v[start] != value || seen[start]) continue;
    members.clear();
    int area = 0;
    stack.push_back(start);
    if (value) {
      seen[start] = 1;
      while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        if (area++ < min_area) members.push_back(i);
        for (int k = 0; k < 8; ++k) {
          const int j = i + ridge_steps[k];
          if (v[j] == value && !seen[j]) {
            seen[j] = 1;
            stack.push_back(j);
          }
        }
      }
    } else {
      // Valleys (4-connected) hold the large background: filled a row span at a time.
      while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        if (seen[i]) continue;
        int left = i, right = i;
        while (v[left - 1] == value && !seen[left - 1])
          --left;
        while (v[right + 1] == value && !seen[right + 1])
          ++right;
        for (int j = left; j <= right; ++j) {
          seen[j] = 1;
          if (area++ < min_area) members.push_back(j);
          for (const int n : {j - pw, j + pw}) {
            // One seed per run of unseen valley pixels in the rows above and below.
            if (v[n] == value && !seen[n] && (j == left || v[n - 1] != value || seen[n - 1])) {
              stack.push_back(n);
            }
          }
        }
      }
    }
    if (area < min_area) {
      for (int i : members)
        v[i] = value ? 0 : 1;
    }
  }
}

// The same as RemoveSmallComponents, labelling runs of a row instead of pixels: runs of
// neighbouring rows that touch (diagonally too for ridges) are joined, and every run of a
// component smaller than `min_area` is flipped.
void RemoveSmallComponentsByRuns(BytePlane& s, std::uint8_t value, int min_area) {
  struct Run {
    int first, last;  // index in s of the run's first and last pixel
    int parent;
  };
  const int pw = s.width;
  const int reach = value ? 1 : 0;  // how far past its ends a run touches the next row's runs
  std::vector<Run> runs;
  runs.reserve(static_cast<std::size_t>(s.height) * 8);
  auto root = [&](int r) {
    while (runs[r].parent != r) {
      runs[r].parent = runs[runs[r].parent].parent;
      r = runs[r].parent;
    }
    return r;
  };
  const std::uint8_t* v = s.values.data();
  int above = 0, above_end = 0;  // the runs of the row above: [above, above_end)
  for (int y = 0; y < s.height; ++y) {
    const int row = y * pw, begin = static_cast<int>(runs.size());
    for (int x = 0; x < pw;) {
      if (v[row + x] != value) {
        ++x;
        continue;
      }
      const int first = x;
      while (x < pw && v[row + x] == value)
        ++x;
      const int self = static_cast<int>(runs.size());
      runs.push_back({row + first, row + x - 1, self});
      // Runs above that touch [first - reach, x - 1 + reach].
      while (above < above_end && runs[above].last - (row - pw) < first - reach)
        ++above;
      for (int a = above; a < above_end && runs[a].first - (row - pw) <= x - 1 + reach; ++a) {
        const int ra = root(a), rs = root(self);
        if (ra != rs) runs[std::max(ra, rs)].parent = std::min(ra, rs);
      }
    }
    above = begin;
    above_end = static_cast<int>(runs.size());
  }
  std::vector<int> area(runs.size(), 0);
  for (int r = 0; r < static_cast<int>(runs.size()); ++r)
    area[root(r)] += runs[r].last - runs[r].first + 1;
  const std::uint8_t flipped = value ? 0 : 1;
  for (int r = 0; r < static_cast<int>(runs.size()); ++r) {
    if (area[root(r)] >= min_area) continue;
    for (int i = runs[r].first; i <= runs[r].last; ++i)
      s.values[i] = flipped;
  }
}

// Zhang-Suen thinning of `s` (values 0 and 1, a frame of zeros) on rows of bits, 64 pixels a
// word: each sub-iteration decides every pixel from the state before it, like the tables of
// MakeThinTables, until two sub-iterations in a row delete nothing. `active` receives the
// pixels left, in raster order.
void ThinByWords(BytePlane& s, PlaneVector<int>& active) {
  const int pw = s.width, ph = s.height, nw = (pw + 63) / 64;
  // A word of zeros before and after every row, and a row of zeros above and below.
  const int stride = nw + 2;
  std::vector<std::uint64_t> bits(static_cast<std::size_t>(stride) * (ph + 2), 0);
  std::vector<std::uint64_t> doomed(bits.size(), 0);
  auto word = [&](int y, int k) -> std::uint64_t& {
    return bits[static_cast<std::size_t>(y + 1) * stride + k + 1];
  };
  for (int y = 0; y < ph; ++y) {
    const std::uint8_t* row = &s.values[static_cast<std::size_t>(y) * pw];
    int x = 0;
#if defined(__SSE2__)
    for (const __m128i zero = _mm_setzero_si128(); x + 16 <= pw; x += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      const auto set =
          static_cast<std::uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) & 0xFFFF);
      word(y, x >> 6) |= set << (x & 63);  // 16 | 64: never splits across words
    }
#endif
    for (; x < pw; ++x) {
      if (row[x]) word(y, x >> 6) |= std::uint64_t{1} << (x & 63);
    }
  }
  // Exactly one of the set / at least two of the set, over a sequence of bit masks.
  struct Count {
    std::uint64_t seen = 0, twice = 0;
    void Add(std::uint64_t m) {
      twice |= seen & m;
      seen |= m;
    }
  };
  for (int sub = 0, idle = 0; idle < 2; sub ^= 1) {
    bool any = false;
    for (int y = 0; y < ph; ++y) {
      for (int k = 0; k < nw; ++k) {
        const std::uint64_t c = word(y, k);
        std::uint64_t& out = doomed[static_cast<std::size_t>(y + 1) * stride + k + 1];
        out = 0;
        if (!c) continue;
        // Neighbour masks: bit x holds the neighbour of pixel x.
        auto east = [&](int r) { return word(r, k) >> 1 | word(r, k + 1) << 63; };
        auto west = [&](int r) { return word(r, k) << 1 | word(r, k - 1) >> 63; };
        const std::uint64_t p[8] = {word(y - 1, k), east(y - 1), east(y), east(y + 1),
                                    word(y + 1, k), west(y + 1), west(y), west(y - 1)};
        Count set, unset, rises;
        for (int i = 0; i < 8; ++i) {
          set.Add(p[i]);
          unset.Add(~p[i]);
          rises.Add(~p[i] & p[(i + 1) % 8]);
        }
        // 2..6 neighbours set, exactly one 0 -> 1 step around them.
        std::uint64_t del = c & set.twice & unset.twice & rises.seen & ~rises.twice;
        if (sub == 0) {
          del &= ~(p[0] & p[2] & p[4]) & ~(p[2] & p[4] & p[6]);
        } else {
          del &= ~(p[0] & p[2] & p[6]) & ~(p[0] & p[4] & p[6]);
        }
        out = del;
        any = any || del != 0;
      }
    }
    if (any) {
      for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] &= ~doomed[i];
    }
    idle = any ? 0 : idle + 1;
  }
  // Back to bytes, eight at a time; the pixels left, in raster order.
  static const std::array<std::uint64_t, 256> spread = [] {
    std::array<std::uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      for (int i = 0; i < 8; ++i)
        t[b] |= static_cast<std::uint64_t>(b >> i & 1) << (8 * i);
    }
    return t;
  }();
  active.clear();
  for (int y = 0; y < ph; ++y) {
    std::uint8_t* row = &s.values[static_cast<std::size_t>(y) * pw];
    for (int x = 0; x < pw; x += 8) {
      const std::uint64_t bytes = spread[word(y, x >> 6) >> (x & 63) & 0xFF];
      std::memcpy(row + x, &bytes, static_cast<std::size_t>(std::min(8, pw - x)));
    }
    for (int k = 0; k < nw; ++k) {
      for (std::uint64_t m = word(y, k); m; m &= m - 1)
        active.push_back(y * pw + k * 64 + std::countr_zero(m));
    }
  }
}

}  // namespace

int NeighbourCode(const BytePlane& plane, int x, int y) {
  int code = 0;
  for (int k = 0; k < 8; ++k) {
    const int nx = x + kDx[k], ny = y + kDy[k];
    if (plane.contains(nx, ny) && plane.at(nx, ny)) code |= 1 << k;
  }
  return code;
}

int NeighbourGroups(int code) {
  return GroupTable()[code & 0xFF];
}

BytePlane ComputeRidgeSkeleton(const BytePlane& ridges, int min_area, bool fast) {
  const int w = ridges.width, h = ridges.height;
  // The work is done on a copy with a one-pixel frame, so neighbours need no bounds test.
  const int pw = w + 2;
  BytePlane s(pw, h + 2, kFrame);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = &ridges.values[static_cast<std::size_t>(y) * w];
    std::copy(in, in + w, &s.at(1, y + 1));
  }
  if (fast) {
    RemoveSmallComponentsByRuns(s, 1, min_area);
    RemoveSmallComponentsByRuns(s, 0, min_area);
  } else {
    RemoveSmallComponents(s, 1, min_area);
    RemoveSmallComponents(s, 0, min_area);
  }
  // The frame (which the specks' removal leaves alone) becomes background.
  std::fill(s.values.begin(), s.values.begin() + pw, 0);
  std::fill(s.values.end() - pw, s.values.end(), 0);
  for (int y = 1; y <= h; ++y)
    s.at(0, y) = s.at(pw - 1, y) = 0;
  const int offsets[8] = {-pw, -pw + 1, 1, pw + 1, pw, pw - 1, -1, -pw - 1};
  auto code_at = [&](int i) {
    const std::uint8_t* v = s.values.data() + i;
    int code = 0;
    for (int k = 0; k < 8; ++k)
      code |= (v[offsets[k]] != 0) << k;
    return code;
  };
  static const auto tables = MakeThinTables();
  PlaneVector<int> active;
  active.reserve(s.values.size());
  if (fast) {
    ThinByWords(s, active);
  } else {
    for (int i = 0; i < static_cast<int>(s.values.size()); ++i) {
      if (s.values[i]) active.push_back(i);
    }
    // Zhang-Suen sub-iterations (0, 1, 0, 1, ...), each deciding on the state before it, until
    // two in a row delete nothing. A pixel is tested again in a sub-iteration only when its
    // neighbourhood has changed since that sub-iteration last found it not deletable (the same
    // result as testing every pixel every time).
    PlaneVector<std::uint8_t> dirty(s.values.size(), 0);  // bit k: test again in sub-iteration k
    PlaneVector<int> pending[2];
    for (int k = 0; k < 2; ++k) {
      pending[k].reserve(s.values.size());  // the same block size on every extraction
      pending[k].assign(active.begin(), active.end());
    }
    for (int i : active)
      dirty[i] = 3;
    PlaneVector<int> doomed;
    doomed.reserve(s.values.size());
    for (int sub = 0, idle = 0; idle < 2; sub ^= 1) {
      doomed.clear();
      for (int i : pending[sub]) {
        dirty[i] = static_cast<std::uint8_t>(dirty[i] & ~(1 << sub));
        if (s.values[i] && tables[sub][code_at(i)]) doomed.push_back(i);
      }
      pending[sub].clear();
      for (int i : doomed)
        s.values[i] = 0;
      for (int i : doomed) {
        for (int k = 0; k < 8; ++k) {
          const int j = i + offsets[k];
          if (!s.values[j]) continue;
          for (int t = 0; t < 2; ++t) {
            if (!(dirty[j] >> t & 1)) {
              dirty[j] = static_cast<std::uint8_t>(dirty[j] | 1 << t);
              pending[t].push_back(j);
            }
          }
        }
      }
      idle = doomed.empty() ? idle + 1 : 0;
    }
    std::erase_if(active, [&](int i) { return s.values[i] == 0; });
  }
  // Remove the remaining redundant pixels (staircase corners) one at a time, so that every
  // line is one pixel wide in the 8-connected sense.
  for (int i : active) {
    const int code = code_at(i);
    if (std::popcount(static_cast<unsigned>(code)) >= 2 && NeighbourGroups(code) == 1) {
      s.values[i] = 0;
    }
  }
  BytePlane out(w, h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = &s.at(1, y + 1);
    std::copy(row, row + w, &out.values[static_cast<std::size_t>(y) * w]);
  }
  return out;
}

}  // namespace fpengine
