#include "local_pairs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include "cylinders.h"

namespace fpengine {
namespace {

// A candidate pair as one integer that orders as the selection does: higher similarity first
// (positive floats order as their bit patterns), then the lower index in the first set, then
// in the second. Integer comparisons make the selection several times cheaper.
std::uint64_t PairKey(float sim, int i, int j) {
  return std::uint64_t{std::bit_cast<std::uint32_t>(sim)} << 32 |
         static_cast<std::uint64_t>(0xFFFF - i) << 16 | static_cast<std::uint64_t>(0xFFFF - j);
}

LocalPair FromKey(std::uint64_t key) {
  return {std::bit_cast<float>(static_cast<std::uint32_t>(key >> 32)),
          0xFFFF - static_cast<int>(key >> 16 & 0xFFFF), 0xFFFF - static_cast<int>(key & 0xFFFF)};
}

constexpr int kBins = 256;  // similarity buckets of the selection

int Bin(std::uint64_t key) {
  const float v = std::bit_cast<float>(static_cast<std::uint32_t>(key >> 32));
  return std::min(kBins - 1, static_cast<int>(v * kBins));
}

// Bit j set: cylinder j of `s` is usable.
std::uint64_t UsableMask(const MatchSet& s) {
  std::uint64_t m = 0;
  for (int j = 0; j < s.count; ++j)
    m |= static_cast<std::uint64_t>(s.cylinders[j].usable()) << j;
  return m;
}

}  // namespace

bool SelectLocalPairs(const MatchSet& a, const MatchSet& b, const MatchParams& mp, int np,
                      LocalScratch& scratch, std::vector<LocalPair>& top, float* similarity) {
  const int na = a.count, nb = b.count;
  static const int disc_cells = CellsInDisc();
  const int min_common = static_cast<int>(std::ceil(mp.min_common_cells * disc_cells));
  const float cos_limit = std::cos(mp.max_direction_difference);
  if (similarity) std::fill(similarity, similarity + static_cast<std::size_t>(na) * nb, 0.0f);

  // Similarities of the usable pairs within the direction window, as keys.
  std::vector<std::uint64_t>& keys = scratch.keys;
  keys.resize(static_cast<std::size_t>(kTemplateCapacity) * kTemplateCapacity);
  std::size_t n = 0;
  const std::uint64_t usable_b = UsableMask(b);
  for (int i = 0; i < na; ++i) {
    if (!a.cylinders[i].usable()) continue;
    const float ci = a.cos_angle[i], si = a.sin_angle[i];
    // The window test for all of b first (no branch a pair): about half the pairs pass.
    std::uint64_t window = 0;
    for (int j = 0; j < nb; ++j)
      window |= static_cast<std::uint64_t>(!(ci * b.cos_angle[j] + si * b.sin_angle[j] < cos_limit))
                << j;
    for (std::uint64_t m = window & usable_b; m != 0; m &= m - 1) {
      const int j = std::countr_zero(m);
      const float v = CylinderSimilarity(a.cylinders[i], b.cylinders[j], min_common);
      keys[n] = PairKey(v, i, j);
      n += v > 0;
      if (similarity) similarity[i * nb + j] = v;
    }
  }
  if (n == 0) return false;

  // Only the `head` most similar pairs can be chosen. A histogram of the similarities finds
  // the buckets that hold them; those are ranked bucket by bucket, best first, and each bucket
  // is sorted only when the choice reaches it (usually the first few dozen pairs decide).
  const std::size_t head = std::min<std::size_t>(n, 4 * mp.relaxation_candidates);
  int hist[kBins] = {};
  for (std::size_t q = 0; q < n; ++q)
    ++hist[Bin(keys[q])];
  int low = kBins - 1;
  std::size_t above = hist[low];
  while (above < head)
    above += hist[--low];
  // Bucket v's keys go to ranked[start[v] .. start[v] + hist[v]), best bucket first.
  int start[kBins + 1];
  std::size_t pos = 0;
  for (int v = kBins - 1; v >= low; --v) {
    start[v] = static_cast<int>(pos);
    pos += hist[v];
  }
  std::vector<std::uint64_t>& ranked = scratch.ranked;
  ranked.resize(pos);
  int fill[kBins];
  std::copy(start + low, start + kBins, fill + low);
  for (std::size_t q = 0; q < n; ++q) {
    const int v = Bin(keys[q]);
    if (v >= low) ranked[fill[v]++] = keys[q];
  }

  top.clear();
  const std::size_t wanted = static_cast<std::size_t>(std::max(0, mp.relaxation_candidates));
  const bool prefilter = mp.prefilter_score > 0;
  const std::size_t lss_count = prefilter ? std::min<std::size_t>(np, head) : 0;
  float lss = 0;
  std::uint64_t used_a = 0, used_b = 0;
  std::size_t seen = 0;
  for (int v = kBins - 1; v >= low && seen < head; --v) {
    if (top.size() >= wanted && seen >= lss_count) break;
    std::uint64_t* first = ranked.data() + start[v];
    std::uint64_t* last = first + hist[v];
    std::sort(first, last, std::greater<std::uint64_t>());
    for (; first != last && seen < head; ++first, ++seen) {
      const LocalPair c = FromKey(*first);
      if (seen < lss_count) lss += c.sim;
      if (top.size() >= wanted) continue;
      if ((used_a >> c.i & 1) || (used_b >> c.j & 1)) continue;
      used_a |= std::uint64_t{1} << c.i;
      used_b |= std::uint64_t{1} << c.j;
      top.push_back(c);
    }
  }
  // Prefilter: the mean of the np best local similarities. Pairs of different fingers rarely
  // have many alike neighbourhoods; below the threshold the costly consolidation is skipped.
  if (prefilter && lss / np < mp.prefilter_score) return false;
  return true;
}

}  // namespace fpengine
