#include "local_pairs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>

#include "cylinders.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define FPENGINE_HAVE_VPOPCNT 1
#endif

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

constexpr int kBins = 1024;  // similarity buckets of the selection (about two keys a bucket
                             // near the top)

std::uint16_t Bin(float v) {  // v in [0, 1]
  return static_cast<std::uint16_t>(std::min(kBins - 1, static_cast<int>(v * kBins)));
}

// The highest occupied bucket at or below `v` (-1 when none).
int NextOccupied(const std::uint64_t* occupied, int v) {
  for (int w = v >> 6; v >= 0; --w, v = w * 64 + 63) {
    const std::uint64_t m = occupied[w] & (~std::uint64_t{0} >> (63 - (v & 63)));
    if (m) return w * 64 + 63 - std::countl_zero(m);
  }
  return -1;
}

// The compared pairs so far: keys[0..n) of the pairs with some similarity, with their buckets.
struct Candidates {
  std::uint64_t* keys;
  std::uint16_t* bins;
  std::size_t n;
  float* similarity;  // na x nb or null

  void Add(float v, int i, int j, int nb) {
    keys[n] = PairKey(v, i, j);
    bins[n] = Bin(v);
    n += v > 0;
    if (similarity) similarity[i * nb + j] = v;
  }
};

// Bit j set: cylinder j of `s` is usable.
std::uint64_t UsableMask(const MatchSet& s) {
  std::uint64_t m = 0;
  for (int j = 0; j < s.count; ++j)
    m |= static_cast<std::uint64_t>(s.cylinders[j].usable()) << j;
  return m;
}

// The similarity of two cylinders from the bit counts over their common valid cells: pa, pb set
// in each, px set in one only (the same formula as CylinderSimilarity).
float SimilarityFromCounts(int pa, int pb, int px) {
  static const auto roots = [] {
    std::array<float, 64 * kCellWords * kDirectionBins + 1> r{};
    for (std::size_t i = 0; i < r.size(); ++i)
      r[i] = std::sqrt(static_cast<float>(i));
    return r;
  }();
  if (pa + pb == 0) return 0.0f;
  return 1.0f - roots[px] / (roots[pa] + roots[pb]);
}

// Compares cylinder `i` of `a` with the cylinders of `b` in `mask`; appends the keys of the
// pairs with some similarity at keys[n..] and returns the new count.
void CompareRow(const MatchSet& a, int i, const MatchSet& b, std::uint64_t mask, int min_common,
                Candidates& out) {
  for (; mask != 0; mask &= mask - 1) {
    const int j = std::countr_zero(mask);
    out.Add(CylinderSimilarity(a.cylinders[i], b.cylinders[j], min_common), i, j, b.count);
  }
}

#if FPENGINE_HAVE_VPOPCNT
// The same with the six direction planes of a pair counted in one vector population count.
static_assert(kCellWords == 1 && kDirectionBins <= 7 &&
                  sizeof(Cylinder) == 8 * (1 + kDirectionBins),
              "a cylinder is loaded as one vector: the valid cells, then the planes");
__attribute__((target("avx2,avx512f,avx512vpopcntdq"))) void CompareRowVpopcnt(
    const MatchSet& a, int i, const MatchSet& b, std::uint64_t mask, int min_common,
    Candidates& out) {
  constexpr __mmask8 kPlanes = ((1u << kDirectionBins) - 1) << 1;  // words 1..kDirectionBins
  const Cylinder& ca = a.cylinders[i];
  const __m512i va = _mm512_maskz_loadu_epi64(kPlanes, &ca);
  for (; mask != 0; mask &= mask - 1) {
    const int j = std::countr_zero(mask);
    const Cylinder& cb = b.cylinders[j];
    const std::uint64_t common = ca.valid[0] & cb.valid[0];
    // Computed whatever the common area, then dropped: cheaper than a mispredicted branch.
    const __m512i c = _mm512_set1_epi64(static_cast<long long>(common));
    const __m512i vb = _mm512_maskz_loadu_epi64(kPlanes, &cb);
    const __m512i ma = _mm512_and_si512(va, c), mb = _mm512_and_si512(vb, c);
    // Three counts of at most 384 each, packed in 16-bit fields of one sum.
    // (The masked forms: GCC 12 warns about the unmasked ones' undefined source.)
    const __m512i packed = _mm512_add_epi64(
        _mm512_add_epi64(_mm512_popcnt_epi64(ma),
                         _mm512_maskz_slli_epi64(0xFF, _mm512_popcnt_epi64(mb), 16)),
        _mm512_maskz_slli_epi64(0xFF, _mm512_popcnt_epi64(_mm512_xor_si512(ma, mb)), 32));
    const __m256i half = _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, packed, 0),
                                          _mm512_maskz_extracti64x4_epi64(0xF, packed, 1));
    const __m128i quarter =
        _mm_add_epi64(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    const auto sum = static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm_add_epi64(quarter, _mm_unpackhi_epi64(quarter, quarter))));
    const float sim =
        SimilarityFromCounts(static_cast<int>(sum & 0xFFFF), static_cast<int>(sum >> 16 & 0xFFFF),
                             static_cast<int>(sum >> 32 & 0xFFFF));
    out.Add(std::popcount(common) >= min_common ? sim : 0.0f, i, j, b.count);
  }
}

bool HasVpopcnt() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
}
#endif

}  // namespace

bool SelectLocalPairs(const MatchSet& a, const MatchSet& b, const MatchParams& mp, int np,
                      LocalScratch& scratch, std::vector<LocalPair>& top, float* similarity) {
  const int na = a.count, nb = b.count;
  static const int disc_cells = CellsInDisc();
  const int min_common = static_cast<int>(std::ceil(mp.min_common_cells * disc_cells));
  const float cos_limit = std::cos(mp.max_direction_difference);
  if (similarity) std::fill(similarity, similarity + static_cast<std::size_t>(na) * nb, 0.0f);

  // Similarities of the usable pairs within the direction window, as keys.
  constexpr std::size_t kMaxPairs = static_cast<std::size_t>(kTemplateCapacity) * kTemplateCapacity;
  scratch.keys.resize(kMaxPairs);
  scratch.bins.resize(kMaxPairs);
  Candidates cands{scratch.keys.data(), scratch.bins.data(), 0, similarity};
  const std::uint64_t usable_b = UsableMask(b);
  for (int i = 0; i < na; ++i) {
    if (!a.cylinders[i].usable()) continue;
    const float ci = a.cos_angle[i], si = a.sin_angle[i];
    // The window test for all of b first (no branch a pair): about half the pairs pass.
    std::uint64_t window = 0;
    for (int j = 0; j < nb; ++j)
      window |= static_cast<std::uint64_t>(!(ci * b.cos_angle[j] + si * b.sin_angle[j] < cos_limit))
                << j;
#if FPENGINE_HAVE_VPOPCNT
    static const bool vpopcnt = HasVpopcnt();
    if (vpopcnt) {
      CompareRowVpopcnt(a, i, b, window & usable_b, min_common, cands);
      continue;
    }
#endif
    CompareRow(a, i, b, window & usable_b, min_common, cands);
  }
  const std::size_t n = cands.n;
  if (n == 0) return false;
  const std::uint64_t* keys = cands.keys;
  const std::uint16_t* bins = cands.bins;

  // Only the `head` most similar pairs can be chosen. A histogram of the similarities finds
  // the buckets that hold them; those are ranked bucket by bucket, best first, and each bucket
  // is sorted only when the choice reaches it (usually the first few dozen pairs decide).
  const std::size_t head = std::min<std::size_t>(n, 4 * mp.relaxation_candidates);
  std::uint16_t part[4][kBins] = {};  // four counts a bucket: increments do not wait on each other
  std::size_t q = 0;
  for (; q + 4 <= n; q += 4) {
    ++part[0][bins[q]];
    ++part[1][bins[q + 1]];
    ++part[2][bins[q + 2]];
    ++part[3][bins[q + 3]];
  }
  for (; q < n; ++q)
    ++part[0][bins[q]];
  int hist[kBins];
  std::uint64_t occupied[kBins / 64] = {};  // bit v & 63 of word v / 64: bucket v holds keys
  for (int v = 0; v < kBins; ++v) {
    hist[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
    occupied[v / 64] |= static_cast<std::uint64_t>(hist[v] != 0) << (v & 63);
  }
  int low = kBins - 1;
  std::size_t above = hist[low];
  while (above < head)
    above += static_cast<std::size_t>(hist[--low]);
  // Bucket v's keys go to ranked[start[v] .. start[v] + hist[v]), best bucket first; keys of
  // lower buckets all go to one spare slot at the end (no branch a key).
  int start[kBins];
  int pos = 0;
  for (int v = kBins - 1; v >= low; --v) {
    start[v] = pos;
    pos += hist[v];
  }
  std::vector<std::uint64_t>& ranked = scratch.ranked;
  ranked.resize(static_cast<std::size_t>(pos) + 1);
  int fill[kBins];
  std::fill(fill, fill + low, pos);
  std::copy(start + low, start + kBins, fill + low);
  for (q = 0; q < n; ++q) {
    const int v = bins[q];
    ranked[fill[v]] = keys[q];
    fill[v] += v >= low;
  }

  // Greedy one-to-one choice in key order; branch-free a key (about a third are taken).
  const std::size_t wanted =
      std::min(head, static_cast<std::size_t>(std::max(0, mp.relaxation_candidates)));
  const bool prefilter = mp.prefilter_score > 0;
  const std::size_t lss_count = prefilter ? std::min<std::size_t>(np, head) : 0;
  float lss = 0;
  top.resize(wanted + 1);  // one spare slot: every key is written, the taken ones kept
  LocalPair* out = top.data();
  std::size_t taken = 0, seen = 0;
  std::uint64_t used_a = 0, used_b = 0;
  for (int v = NextOccupied(occupied, kBins - 1); v >= low && seen < head;
       v = NextOccupied(occupied, v - 1)) {
    if (taken >= wanted && seen >= lss_count) break;
    std::uint64_t* first = ranked.data() + start[v];
    std::uint64_t* last = first + hist[v];
    for (std::uint64_t* k = first + 1; k < last; ++k) {  // buckets hold a few keys: insertion
      const std::uint64_t key = *k;
      std::uint64_t* to = k;
      for (; to > first && to[-1] < key; --to)
        *to = to[-1];
      *to = key;
    }
    const std::size_t m = std::min<std::size_t>(static_cast<std::size_t>(hist[v]), head - seen);
    for (std::size_t k = 0; k < m; ++k) {
      const LocalPair c = FromKey(first[k]);
      if (seen + k < lss_count) lss += c.sim;
      const std::uint64_t free = (~(used_a >> c.i | used_b >> c.j) & 1) & (taken < wanted);
      out[taken] = c;
      taken += free;
      used_a |= free << c.i;
      used_b |= free << c.j;
    }
    seen += m;
  }
  top.resize(taken);
  // Prefilter: the mean of the np best local similarities. Pairs of different fingers rarely
  // have many alike neighbourhoods; below the threshold the costly consolidation is skipped.
  if (prefilter && lss / np < mp.prefilter_score) return false;
  return true;
}

}  // namespace fpengine
