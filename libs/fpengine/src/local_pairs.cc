#include "local_pairs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>

#include "cylinders.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr int kBins = kSimilarityBuckets;

constexpr std::size_t kMaxPairs = static_cast<std::size_t>(kTemplateCapacity) * kTemplateCapacity;
// Each of the bounded stage's arrays of pairs put aside: every pair, and a whole group of eight.
constexpr std::size_t kAsideRoom = kMaxPairs + 8;

std::uint8_t Bin(float v) {  // v in [0, 1]
  return static_cast<std::uint8_t>(std::min(kBins - 1, static_cast<int>(v * kBins)));
}

// The compared pairs so far: keys[0..n) of the pairs with some similarity, with their buckets.
struct Candidates {
  std::uint64_t* keys;
  std::uint8_t* bins;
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
    m |= static_cast<std::uint64_t>(s.usable(j)) << j;
  return m;
}

// Compares cylinder `i` of `a` with the cylinders of `b` in `mask`; adds the pairs to `out`.
void CompareRow(const MatchSet& a, int i, const MatchSet& b, std::uint64_t mask, int min_common,
                Candidates& out) {
  const Cylinder ca = a.cylinder(i);
  for (; mask != 0; mask &= mask - 1) {
    const int j = std::countr_zero(mask);
    out.Add(CylinderSimilarity(ca, b.cylinder(j), min_common), i, j, b.count);
  }
}

#if FPENGINE_HAVE_VPOPCNT
// The similarities of one cylinder (its valid-cell word `valid` and direction words `words`,
// each broadcast) with eight cylinders of the other set, columns j0.. of its `planes`.
template <class Planes>
__attribute__((
    target("avx2,avx512f,avx512vl,avx512dq,avx512bw,avx512vbmi2,avx512vpopcntdq"))) inline __m256
EightSimilarities(__m512i valid, const __m512i* words, const Planes& planes, int j0,
                  __m512i min_cells, __m256 one) {
  const __m512i common = _mm512_and_si512(valid, _mm512_loadu_si512(&planes[0][j0]));
  __m512i pa = _mm512_setzero_si512(), pb = pa, px = pa;
  for (int k = 0; k < kDirectionBins; ++k) {
    const __m512i ma = _mm512_and_si512(words[k], common);
    const __m512i mb = _mm512_and_si512(_mm512_loadu_si512(&planes[1 + k][j0]), common);
    pa = _mm512_add_epi64(pa, _mm512_popcnt_epi64(ma));
    pb = _mm512_add_epi64(pb, _mm512_popcnt_epi64(mb));
    px = _mm512_add_epi64(px, _mm512_popcnt_epi64(_mm512_xor_si512(ma, mb)));
  }
  const __m256 ra = _mm256_sqrt_ps(_mm512_cvtepi64_ps(pa));
  const __m256 rb = _mm256_sqrt_ps(_mm512_cvtepi64_ps(pb));
  const __m256 rx = _mm256_sqrt_ps(_mm512_cvtepi64_ps(px));
  // Zero where nothing is set in the common cells or too few cells are common.
  const __mmask8 counted =
      _mm512_cmpneq_epi64_mask(_mm512_add_epi64(pa, pb), _mm512_setzero_si512()) &
      _mm512_cmpge_epi64_mask(_mm512_popcnt_epi64(common), min_cells);
  return _mm256_maskz_sub_ps(counted, one, _mm256_div_ps(rx, _mm256_add_ps(ra, rb)));
}

// CompareRow for eight cylinders of `b` at a time, from its planes: the counts add up lane by
// lane, with no sum across a vector. The similarity is computed with the same operations as
// CylinderSimilarity (exact square roots of small integers, one division), so it is the same
// to the bit; no product is added, so no fused multiply-add can change it. The kept keys and
// buckets are packed in registers and stored whole (`out` has room for eight keys and sixteen
// buckets more): a compressing store to memory is several times slower on some processors.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw,avx512vbmi2,avx512vpopcntdq"))) void
CompareRowWide(const MatchSet& a, int i, const MatchSet& b, std::uint64_t mask, int min_common,
               Candidates& out) {
  static_assert(kTemplateCapacity % 8 == 0, "the planes are read eight words at a time");
  const __m512i valid_a = _mm512_set1_epi64(static_cast<long long>(a.planes[0][i]));
  __m512i plane_a[kDirectionBins];
  for (int k = 0; k < kDirectionBins; ++k)
    plane_a[k] = _mm512_set1_epi64(static_cast<long long>(a.planes[1 + k][i]));
  const __m512i row_key = _mm512_set1_epi64(static_cast<long long>(0xFFFF - i) << 16);
  const __m512i lane = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i min_cells = _mm512_set1_epi64(min_common);
  const __m256 one = _mm256_set1_ps(1.0f), bins = _mm256_set1_ps(static_cast<float>(kBins));
  const __m256i last_bin = _mm256_set1_epi32(kBins - 1);
  // The count of keys is kept here, not in `out`: the keys' stores could be its own.
  std::size_t n = out.n;
  for (int j0 = 0; j0 < b.count; j0 += 8) {
    const auto lanes = static_cast<__mmask8>(mask >> j0);
    if (lanes == 0) continue;
    const __m256 sim = EightSimilarities(valid_a, plane_a, b.planes, j0, min_cells, one);
    if (out.similarity) _mm256_mask_storeu_ps(out.similarity + i * b.count + j0, lanes, sim);
    // Stored whatever was kept, maybe nothing (no branch on the similarities).
    const __mmask8 kept = lanes & _mm256_cmp_ps_mask(sim, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m512i j_key =
        _mm512_sub_epi64(_mm512_set1_epi64(0xFFFF - j0), lane);  // 0xFFFF - j, lane by lane
    // (The masked forms: GCC 12 warns about the unmasked ones' undefined source.)
    const __m512i keys =
        _mm512_or_si512(_mm512_maskz_slli_epi64(
                            0xFF, _mm512_maskz_cvtepu32_epi64(0xFF, _mm256_castps_si256(sim)), 32),
                        _mm512_or_si512(row_key, j_key));
    const __m256i bin = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(sim, bins)), last_bin);
    _mm512_storeu_si512(out.keys + n, _mm512_maskz_compress_epi64(kept, keys));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.bins + n),
                     _mm_maskz_compress_epi8(kept, _mm256_maskz_cvtepi32_epi8(0xFF, bin)));
    n += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(kept)));
  }
  out.n = n;
}

// A group of eight of the prepared side's columns to compare with one cylinder of the other set.
struct PreparedGroup {
  std::uint8_t row;    // the cylinder
  std::uint8_t col;    // the group's first column
  std::uint8_t lanes;  // the columns in its direction window
};

// Stores the `kept` lanes of eight similarities as keys (the similarity's bits over the index
// part `index`) and buckets at `keys_out` and `bins_out`; returns how many.
__attribute__((target(
    "avx2,avx512f,avx512vl,avx512dq,avx512bw,avx512vbmi2,avx512vpopcntdq"))) inline std::size_t
StoreKeys(__m256 sim, __m512i index, __mmask8 kept, __m256 bins, __m256i last_bin,
          std::uint64_t* keys_out, std::uint8_t* bins_out) {
  const __m512i keys =
      _mm512_or_si512(_mm512_maskz_slli_epi64(
                          0xFF, _mm512_maskz_cvtepu32_epi64(0xFF, _mm256_castps_si256(sim)), 32),
                      index);
  const __m256i bin = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(sim, bins)), last_bin);
  _mm512_storeu_si512(keys_out, _mm512_maskz_compress_epi64(kept, keys));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bins_out),
                   _mm_maskz_compress_epi8(kept, _mm256_maskz_cvtepi32_epi8(0xFF, bin)));
  return static_cast<std::size_t>(std::popcount(static_cast<unsigned>(kept)));
}

// CompareRowWide over `groups` (of the usable cylinders of `t` against the prepared side),
// all of one comparison in one loop: the groups of different cylinders overlap in the processor.
// A cylinder's part of the keys is shifted by `row_shift`, a column's is in `col_keys`. The
// similarity does not depend on which cylinder is whose (sums of two values and the exclusive or
// are the same either way round), so it is CompareRowWide's to the bit whichever set was
// prepared.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw,avx512vbmi2,avx512vpopcntdq"))) void
CompareGroupsPrepared(const MatchSet& t, const PreparedSide& p, const std::uint64_t* col_keys,
                      int row_shift, const PreparedGroup* groups, int count, int min_common,
                      Candidates& out) {
  const __m512i min_cells = _mm512_set1_epi64(min_common);
  const __m256 one = _mm256_set1_ps(1.0f), bins = _mm256_set1_ps(static_cast<float>(kBins));
  const __m256i last_bin = _mm256_set1_epi32(kBins - 1);
  std::uint64_t* const keys_out = out.keys;
  std::uint8_t* const bins_out = out.bins;
  std::size_t n = out.n;
  for (int q = 0; q < count; ++q) {
    const int r = groups[q].row, j0 = groups[q].col;
    const auto lanes = static_cast<__mmask8>(groups[q].lanes);
    __m512i words[kDirectionBins];
    for (int k = 0; k < kDirectionBins; ++k)
      words[k] = _mm512_set1_epi64(static_cast<long long>(t.planes[1 + k][r]));
    const __m256 sim = EightSimilarities(_mm512_set1_epi64(static_cast<long long>(t.planes[0][r])),
                                         words, p.planes, j0, min_cells, one);
    const __mmask8 kept = lanes & _mm256_cmp_ps_mask(sim, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m512i row_part = _mm512_set1_epi64(
        static_cast<long long>(static_cast<std::uint64_t>(0xFFFF - r) << row_shift));
    n += StoreKeys(sim, _mm512_or_si512(row_part, _mm512_loadu_si512(col_keys + j0)), kept, bins,
                   last_bin, keys_out + n, bins_out + n);
  }
  out.n = n;
}

// CompareGroupsPrepared for a choice that reads only the keys of the buckets from some bucket
// up: a pair is put aside, its counts and its key's index part, only where its similarity may
// reach that bucket, and only those pairs' similarities are taken (the square roots and the
// division, the group's longest work). The similarity 1 - sqrt(px) / (sqrt(pa) + sqrt(pb)) is
// at least 1 - edge / 256 exactly where 2^16 px <= edge^2 (pa + pb + 2 sqrt(pa pb)): tested in
// integers, with no rounding (see CompareLocalPairsFrom for the edge). The similarities are
// taken with EightSimilarities' operations on the same counts, so they are its own to the bit.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw,avx512vbmi2,avx512vpopcntdq"))) void
CompareGroupsBounded(const MatchSet& t, const PreparedSide& p, const std::uint64_t* col_keys,
                     int row_shift, const PreparedGroup* groups, int count, int min_common,
                     int edge, LocalScratch& scratch, Candidates& out) {
  const __m512i min_cells = _mm512_set1_epi64(min_common);
  const __m512i k2 = _mm512_set1_epi64(static_cast<long long>(edge) * edge);
  const __m512i k4 = _mm512_set1_epi64(4 * static_cast<long long>(edge) * edge * edge * edge);
  std::uint64_t* const parts = scratch.parts.data();
  std::size_t m = 0;
  for (int q = 0; q < count; ++q) {
    const int r = groups[q].row, j0 = groups[q].col;
    const auto lanes = static_cast<__mmask8>(groups[q].lanes);
    const __m512i common =
        _mm512_and_si512(_mm512_set1_epi64(static_cast<long long>(t.planes[0][r])),
                         _mm512_loadu_si512(&p.planes[0][j0]));
    __m512i pa = _mm512_setzero_si512(), pb = pa, px = pa;
    for (int k = 0; k < kDirectionBins; ++k) {
      const __m512i ma =
          _mm512_and_si512(_mm512_set1_epi64(static_cast<long long>(t.planes[1 + k][r])), common);
      const __m512i mb = _mm512_and_si512(_mm512_loadu_si512(&p.planes[1 + k][j0]), common);
      pa = _mm512_add_epi64(pa, _mm512_popcnt_epi64(ma));
      pb = _mm512_add_epi64(pb, _mm512_popcnt_epi64(mb));
      px = _mm512_add_epi64(px, _mm512_popcnt_epi64(_mm512_xor_si512(ma, mb)));
    }
    const __m512i sum = _mm512_add_epi64(pa, pb);
    const __mmask8 counted = _mm512_cmpneq_epi64_mask(sum, _mm512_setzero_si512()) &
                             _mm512_cmpge_epi64_mask(_mm512_popcnt_epi64(common), min_cells);
    // Over the bucket's edge: 2^16 px <= edge^2 (pa + pb + 2 sqrt(pa pb)), so d = 2^16 px -
    // edge^2 (pa + pb) at most 0 or d^2 <= 4 edge^4 pa pb (integers, exact).
    const __m512i d =
        _mm512_sub_epi64(_mm512_maskz_slli_epi64(0xFF, px, 16), _mm512_mullo_epi64(k2, sum));
    const __mmask8 aside =
        lanes & counted &
        (_mm512_cmple_epi64_mask(d, _mm512_setzero_si512()) |
         _mm512_cmple_epi64_mask(_mm512_mullo_epi64(d, d),
                                 _mm512_mullo_epi64(k4, _mm512_mullo_epi64(pa, pb))));
    const __m512i row_part = _mm512_set1_epi64(
        static_cast<long long>(static_cast<std::uint64_t>(0xFFFF - r) << row_shift));
    // The counts (nine bits each) packed over the key's index part, where its similarity goes.
    const __m512i packed =
        _mm512_or_si512(pa, _mm512_or_si512(_mm512_maskz_slli_epi64(0xFF, pb, 10),
                                            _mm512_maskz_slli_epi64(0xFF, px, 20)));
    const __m512i part =
        _mm512_or_si512(_mm512_or_si512(row_part, _mm512_loadu_si512(col_keys + j0)),
                        _mm512_maskz_slli_epi64(0xFF, packed, 32));
    _mm512_storeu_si512(parts + m, _mm512_maskz_compress_epi64(aside, part));
    m += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(aside)));
  }
  const __m256 one = _mm256_set1_ps(1.0f), bins = _mm256_set1_ps(static_cast<float>(kBins));
  const __m256i last_bin = _mm256_set1_epi32(kBins - 1);
  std::uint64_t* const keys_out = out.keys;
  std::uint8_t* const bins_out = out.bins;
  std::size_t n = out.n;
  for (std::size_t s = 0; s < m; s += 8) {
    const auto lanes = static_cast<__mmask8>(m - s >= 8 ? 0xFF : (1u << (m - s)) - 1);
    const __m512i word = _mm512_loadu_si512(parts + s);
    const __m256i packed =
        _mm512_maskz_cvtepi64_epi32(0xFF, _mm512_maskz_srli_epi64(0xFF, word, 32));
    const __m256i nine = _mm256_set1_epi32(0x3FF);
    const __m256 ra = _mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_and_si256(packed, nine)));
    const __m256 rb =
        _mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(packed, 10), nine)));
    const __m256 rx = _mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(packed, 20)));
    const __m256 sim = _mm256_sub_ps(one, _mm256_div_ps(rx, _mm256_add_ps(ra, rb)));
    const __mmask8 kept = lanes & _mm256_cmp_ps_mask(sim, _mm256_setzero_ps(), _CMP_GT_OQ);
    n += StoreKeys(sim, _mm512_maskz_and_epi64(0xFF, word, _mm512_set1_epi64(0xFFFFFFFF)), kept,
                   bins, last_bin, keys_out + n, bins_out + n);
  }
  out.n = n;
}

// The number of keys of keys[0..n) whose bucket is `low` or above, sixty-four buckets at a time.
__attribute__((target("avx512f,avx512bw"))) std::size_t CountFromWide(const std::uint8_t* bins,
                                                                      std::size_t n, int low) {
  const __m512i floor = _mm512_set1_epi8(static_cast<char>(low));
  std::size_t count = 0;
  for (std::size_t q = 0; q < n; q += 64) {
    const __mmask64 in = n - q >= 64 ? ~__mmask64{0} : (__mmask64{1} << (n - q)) - 1;
    const __m512i b = _mm512_maskz_loadu_epi8(in, bins + q);
    count += static_cast<std::size_t>(std::popcount(_mm512_mask_cmpge_epu8_mask(in, b, floor)));
  }
  return count;
}

// The keys (and buckets) of keys[0..n) whose bucket is `low` or above, in order: the buckets
// compared sixty-four at a time, then one store a kept key (a few in a hundred are kept).
// Returns how many were kept.
__attribute__((target("avx512f,avx512bw"))) std::size_t PickWide(const std::uint64_t* keys,
                                                                 const std::uint8_t* bins,
                                                                 std::size_t n, int low,
                                                                 std::uint64_t* chosen,
                                                                 std::uint8_t* chosen_bins) {
  const __m512i floor = _mm512_set1_epi8(static_cast<char>(low));
  std::size_t picked = 0;
  for (std::size_t q = 0; q < n; q += 64) {
    const __mmask64 in = n - q >= 64 ? ~__mmask64{0} : (__mmask64{1} << (n - q)) - 1;
    const __m512i b = _mm512_maskz_loadu_epi8(in, bins + q);
    for (std::uint64_t keep = _mm512_mask_cmpge_epu8_mask(in, b, floor); keep != 0;
         keep &= keep - 1) {
      const std::size_t k = q + static_cast<std::size_t>(std::countr_zero(keep));
      chosen[picked] = keys[k];
      chosen_bins[picked] = bins[k];
      ++picked;
    }
  }
  return picked;
}

// SortBucket for at most sixteen keys: the keys above each one counted sixteen at a time.
__attribute__((target("avx512f"))) void SortSmallBucketWide(std::uint64_t* first,
                                                            std::ptrdiff_t n) {
  alignas(64) std::uint64_t copy[16] = {};  // the zeros past n lie below every key
  std::copy(first, first + n, copy);
  const __m512i low = _mm512_load_si512(copy), high = _mm512_load_si512(copy + 8);
  for (std::ptrdiff_t p = 0; p < n; ++p) {
    const __m512i key = _mm512_set1_epi64(static_cast<long long>(copy[p]));
    const unsigned above = _mm512_cmpgt_epu64_mask(low, key) |
                           static_cast<unsigned>(_mm512_cmpgt_epu64_mask(high, key)) << 8;
    first[std::popcount(above)] = copy[p];
  }
}

// The processor has what CompareRowWide, PickWide and SortSmallBucketWide use (checked once, at
// run time).
bool HasWideRow() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
}
#endif

// Sorts the distinct keys [first, last) best first. A bucket mostly holds a few keys: each goes
// to the place given by the number of keys above it, counted without branches. A full bucket
// (alike sets put hundreds of pairs in the top one) is sorted in n log n.
void SortBucket(std::uint64_t* first, std::uint64_t* last) {
  constexpr std::ptrdiff_t kSmall = 16;
  const std::ptrdiff_t n = last - first;
  if (n <= 1) return;  // a lone key, as most in the top buckets
  if (n > kSmall) {
    std::sort(first, last, std::greater<std::uint64_t>());
    return;
  }
#if FPENGINE_HAVE_VPOPCNT
  static const bool wide = HasWideRow();
  if (wide) {
    SortSmallBucketWide(first, n);
    return;
  }
#endif
  std::uint64_t copy[kSmall];
  std::copy(first, last, copy);
  for (std::ptrdiff_t p = 0; p < n; ++p) {
    std::ptrdiff_t above = 0;
    for (std::ptrdiff_t q = 0; q < n; ++q)
      above += copy[q] > copy[p];
    first[above] = copy[p];
  }
}

// The number of keys of keys[0..n) whose bucket is `low` or above.
std::size_t CountFrom(const std::uint8_t* bins, std::size_t n, int low) {
#if FPENGINE_HAVE_VPOPCNT
  static const bool wide = HasWideRow();
  if (wide) return CountFromWide(bins, n, low);
#endif
  std::size_t count = 0;
  for (std::size_t q = 0; q < n; ++q)
    count += bins[q] >= low;
  return count;
}

// The highest bucket from which up at least `head` (at most n) of keys[0..n) lie: found by
// halving, eight counts over the buckets being cheaper than one histogram of them.
int LowestBucket(const std::uint8_t* bins, std::size_t n, std::size_t head) {
  int lo = 0, hi = kBins;  // CountFrom(lo) >= head (it is n at 0); CountFrom(hi) < head
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    (CountFrom(bins, n, mid) >= head ? lo : hi) = mid;
  }
  return lo;
}

#if FPENGINE_HAVE_VPOPCNT
// CompareLocalPairs with one of the sets prepared: each usable cylinder of the other set against
// the prepared ones in its direction window. The window test is CompareLocalPairs' arithmetic
// sixteen at a time (its products taken the other way round, which changes no bit; the rounding
// forms keep the compiler from fusing them into one).
// With `aside`, the pairs whose similarity lies under 1 - edge / 256 are left out (see
// CompareGroupsBounded).
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw,avx512vbmi2,avx512vpopcntdq"))) void
ComparePrepared(const MatchSet& a, const MatchSet& b, const PreparedSide& p, int min_common,
                float cos_limit, Candidates& out, LocalScratch* aside = nullptr, int edge = 0) {
  constexpr int kR = _MM_FROUND_CUR_DIRECTION;
  constexpr __mmask16 kAll = 0xffff;
  const bool prepared_a = p.set == &a;
  const MatchSet& t = prepared_a ? b : a;
  const std::uint64_t* col_keys = prepared_a ? p.key_as_a.data() : p.key_as_b.data();
  const int nc = p.count;
  const std::uint64_t in_range = nc == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << nc) - 1;
  const __m512 vl = _mm512_set1_ps(cos_limit);
  const int col_groups = (nc + 15) / 16;
  __m512 pc[kTemplateCapacity / 16], ps[kTemplateCapacity / 16];
  for (int g = 0; g < col_groups; ++g) {
    pc[g] = _mm512_loadu_ps(&p.cos_angle[16 * g]);
    ps[g] = _mm512_loadu_ps(&p.sin_angle[16 * g]);
  }
  PreparedGroup groups[kTemplateCapacity * (kTemplateCapacity / 8 + 1)];
  int count = 0;
  for (int r = 0; r < t.count; ++r) {
    if (!t.usable(r)) continue;
    const __m512 vc = _mm512_set1_ps(t.cos_angle[r]), vs = _mm512_set1_ps(t.sin_angle[r]);
    std::uint64_t window = 0;
    for (int g = 0; g < col_groups; ++g) {
      const __m512 dot =
          _mm512_maskz_add_round_ps(kAll, _mm512_maskz_mul_round_ps(kAll, vc, pc[g], kR),
                                    _mm512_maskz_mul_round_ps(kAll, vs, ps[g], kR), kR);
      window |= static_cast<std::uint64_t>(_mm512_cmp_ps_mask(dot, vl, _CMP_NLT_UQ)) << (16 * g);
    }
    window &= in_range;
    // Turned to begin where the run begins (a set bit after a clear one): the run then fills
    // whole groups of eight from its first, in the planes' second copy where it goes round.
    int from = 0;
    if (nc > 1) {
      const std::uint64_t before = (window << 1 | window >> (nc - 1)) & in_range;  // bit j: j-1's
      const std::uint64_t starts = window & ~before;
      if (starts != 0) {
        from = std::countr_zero(starts);
        if (from != 0) window = (window >> from | window << (nc - from)) & in_range;
      }
    }
    for (int g = 0; g < 64 && (window >> g) != 0; g += 8) {
      groups[count++] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(from + g),
                         static_cast<std::uint8_t>(window >> g)};
    }
  }
  if (aside) {
    CompareGroupsBounded(t, p, col_keys, prepared_a ? 0 : 16, groups, count, min_common, edge,
                         *aside, out);
    return;
  }
  CompareGroupsPrepared(t, p, col_keys, prepared_a ? 0 : 16, groups, count, min_common, out);
}
#endif

}  // namespace

void PrepareSide(const MatchSet& s, PreparedSide& out) {
  out.set = &s;
  std::array<int, kTemplateCapacity> order{};
  int n = 0;
  for (int i = 0; i < s.count; ++i) {
    if (s.usable(i)) order[static_cast<std::size_t>(n++)] = i;
  }
  std::stable_sort(order.begin(), order.begin() + n,
                   [&](int x, int y) { return s.angle[x] < s.angle[y]; });
  out.count = n;
  for (auto& plane : out.planes)
    plane.fill(0);
  out.cos_angle.fill(0);
  out.sin_angle.fill(0);
  out.key_as_a.fill(0);
  out.key_as_b.fill(0);
  for (int q = 0; q < n; ++q) {
    const int i = order[static_cast<std::size_t>(q)];
    out.cos_angle[q] = s.cos_angle[i];
    out.sin_angle[q] = s.sin_angle[i];
    for (const int c : {q, n + q}) {
      for (std::size_t k = 0; k < out.planes.size(); ++k)
        out.planes[k][c] = s.planes[k][i];
      out.key_as_a[c] = static_cast<std::uint64_t>(0xFFFF - i) << 16;
      out.key_as_b[c] = static_cast<std::uint64_t>(0xFFFF - i);
    }
  }
}

std::size_t CompareLocalPairs(const MatchSet& a, const MatchSet& b, const MatchParams& mp,
                              LocalScratch& scratch, float* similarity,
                              const PreparedSide* prepared) {
  const int na = a.count, nb = b.count;
  static const int disc_cells = CellsInDisc();
  const int min_common = static_cast<int>(std::ceil(mp.min_common_cells * disc_cells));
  const float cos_limit = std::cos(mp.max_direction_difference);
  if (similarity) std::fill(similarity, similarity + static_cast<std::size_t>(na) * nb, 0.0f);

  // Similarities of the usable pairs within the direction window, as keys.
  scratch.keys.resize(kMaxPairs + 8);  // whole groups of eight keys and sixteen buckets stored
  scratch.bins.resize(kMaxPairs + 16);
  Candidates cands{scratch.keys.data(), scratch.bins.data(), 0, similarity};
#if FPENGINE_HAVE_VPOPCNT
  static const bool wide_rows = HasWideRow();
  if (wide_rows && prepared && !similarity && (prepared->set == &a || prepared->set == &b)) {
    ComparePrepared(a, b, *prepared, min_common, cos_limit, cands);
    scratch.count = cands.n;
    return cands.n;
  }
#else
  (void)prepared;
#endif
  const std::uint64_t usable_b = UsableMask(b);
  for (int i = 0; i < na; ++i) {
    if (!a.usable(i)) continue;
    const float ci = a.cos_angle[i], si = a.sin_angle[i];
    // The window test for all of b first (no branch a pair): about half the pairs pass.
    std::uint64_t window = 0;
    int j = 0;
#if defined(__SSE2__)
    // Four at a time, the same arithmetic (the arrays hold kTemplateCapacity entries).
    static_assert(kTemplateCapacity % 4 == 0, "whole groups of four");
    const __m128 vc = _mm_set1_ps(ci), vs = _mm_set1_ps(si), vl = _mm_set1_ps(cos_limit);
    for (; j < nb; j += 4) {
      const __m128 dot = _mm_add_ps(_mm_mul_ps(vc, _mm_loadu_ps(&b.cos_angle[j])),
                                    _mm_mul_ps(vs, _mm_loadu_ps(&b.sin_angle[j])));
      window |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_cmpnlt_ps(dot, vl))) << j;
    }
    window &= nb == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << nb) - 1;
#endif
    for (; j < nb; ++j)
      window |= static_cast<std::uint64_t>(!(ci * b.cos_angle[j] + si * b.sin_angle[j] < cos_limit))
                << j;
#if FPENGINE_HAVE_VPOPCNT
    static const bool wide = HasWideRow();
    if (wide) {
      CompareRowWide(a, i, b, window & usable_b, min_common, cands);
      continue;
    }
#endif
    CompareRow(a, i, b, window & usable_b, min_common, cands);
  }
  scratch.count = cands.n;
  return cands.n;
}

std::size_t CompareLocalPairsFrom(const MatchSet& a, const MatchSet& b, const MatchParams& mp,
                                  LocalScratch& scratch, const PreparedSide& prepared, int from) {
#if FPENGINE_HAVE_VPOPCNT
  static const bool wide = HasWideRow();
  if (!wide || from <= 1 || from >= kBins || (prepared.set != &a && prepared.set != &b)) return 0;
  static const int disc_cells = CellsInDisc();
  const int min_common = static_cast<int>(std::ceil(mp.min_common_cells * disc_cells));
  const float cos_limit = std::cos(mp.max_direction_difference);
  scratch.keys.resize(kMaxPairs + 8);
  scratch.bins.resize(kMaxPairs + 16);
  scratch.parts.resize(kAsideRoom);
  // A pair in bucket `from` or above has a similarity of at least from / 256 as computed, so
  // over (from - 1) / 256 exactly (the float steps err by under 1e-6): 1 - edge / 256 with edge
  // 257 - from.
  static_assert(kBins == 256, "the edge is in 256ths");
  const int edge = kBins + 1 - from;
  Candidates cands{scratch.keys.data(), scratch.bins.data(), 0, nullptr};
  ComparePrepared(a, b, prepared, min_common, cos_limit, cands, &scratch, edge);
  scratch.count = cands.n;
  return CountFrom(scratch.bins.data(), cands.n, from);
#else
  (void)a, (void)b, (void)mp, (void)scratch, (void)prepared, (void)from;
  return 0;
#endif
}

bool ChooseLocalPairs(const MatchParams& mp, int np, int wanted_pairs, LocalScratch& scratch,
                      std::vector<LocalPair>& top) {
  const std::size_t n = scratch.count;
  if (n == 0) return false;
  const std::uint64_t* keys = scratch.keys.data();
  const std::uint8_t* bins = scratch.bins.data();

  // Only the `head` most similar pairs can be chosen. The buckets from `low` up hold them, and
  // as few more as the buckets allow; those keys are ranked.
  const std::size_t head =
      std::min<std::size_t>(n, 4 * static_cast<std::size_t>(std::max(0, wanted_pairs)));
  const int low = LowestBucket(bins, n, head);
  scratch.low = low;
  // A key's bucket follows from its similarity, so the buckets from `low` up, best first, hold
  // the chosen keys in key order bucket after bucket. The chosen keys are picked out, put each
  // in its bucket's next slot, and a bucket, a few keys, is sorted only when the choice below
  // reaches it.
  std::vector<std::uint64_t>& chosen = scratch.chosen;
  std::vector<std::uint8_t>& chosen_bins = scratch.chosen_bins;
  // Sized once for the most keys there can be (the plain pick writes a spare slot past the last
  // chosen key): a resize to each comparison's count would fill the part it grows with zeros.
  if (chosen.size() < kMaxPairs + 1) {
    chosen.resize(kMaxPairs + 1);
    chosen_bins.resize(kMaxPairs + 1);
  }
  std::size_t m = 0;
#if FPENGINE_HAVE_VPOPCNT
  static const bool wide_pick = HasWideRow();
  if (wide_pick) {
    m = PickWide(keys, bins, n, low, chosen.data(), chosen_bins.data());
  } else
#endif
  {
    for (std::size_t q = 0; q < n; ++q) {
      chosen[m] = keys[q];
      chosen_bins[m] = bins[q];
      m += bins[q] >= low;
    }
  }
  // Each bucket's slots, from `low` to the top bucket (only those are read).
  std::array<std::uint16_t, kBins> count;  // only [low, top] is read
  std::fill(count.begin() + low, count.end(), std::uint16_t{0});
  int top_bucket = low;
  for (std::size_t q = 0; q < m; ++q) {
    ++count[chosen_bins[q]];
    top_bucket = std::max<int>(top_bucket, chosen_bins[q]);
  }
  std::array<std::uint32_t, kBins> next;
  std::array<std::uint32_t, kBins> end;
  std::uint32_t place = 0;
  for (int v = top_bucket; v >= low; --v) {
    next[v] = place;
    place += count[v];
    end[v] = place;
  }
  std::vector<std::uint64_t>& ranked = scratch.ranked;
  if (ranked.size() < kMaxPairs) ranked.resize(kMaxPairs);
  for (std::size_t q = 0; q < m; ++q)
    ranked[next[chosen_bins[q]]++] = chosen[q];

  // Greedy one-to-one choice in key order; branch-free a key (about a third are taken).
  const std::size_t wanted = std::min(head, static_cast<std::size_t>(std::max(0, wanted_pairs)));
  const bool prefilter = mp.prefilter_score > 0;
  const std::size_t lss_count = prefilter ? std::min<std::size_t>(np, head) : 0;
  float lss = 0;
  top.resize(wanted + 1);  // one spare slot: every key is written, the taken ones kept
  LocalPair* out = top.data();
  std::size_t taken = 0;
  std::uint64_t used_a = 0, used_b = 0;
  std::size_t sorted = 0;       // ranked[0..sorted) is in key order
  int bucket = top_bucket + 1;  // the last bucket sorted
  for (std::size_t k = 0; k < head && (taken < wanted || k < lss_count); ++k) {
    if (k == sorted) {  // sort the next bucket that holds keys
      while (end[--bucket] == sorted) {
      }
      SortBucket(ranked.data() + sorted, ranked.data() + end[bucket]);
      sorted = end[bucket];
    }
    const LocalPair c = FromKey(ranked[k]);
    if (k < lss_count) lss += c.sim;
    const std::uint64_t free = (~(used_a >> c.i | used_b >> c.j) & 1) & (taken < wanted);
    out[taken] = c;
    taken += free;
    used_a |= free << c.i;
    used_b |= free << c.j;
  }
  top.resize(taken);
  // Prefilter: the mean of the np best local similarities. Pairs of different fingers rarely
  // have many alike neighbourhoods; below the threshold the costly consolidation is skipped.
  if (prefilter && lss / np < mp.prefilter_score) return false;
  return true;
}

bool SelectLocalPairs(const MatchSet& a, const MatchSet& b, const MatchParams& mp, int np,
                      LocalScratch& scratch, std::vector<LocalPair>& top, float* similarity) {
  return CompareLocalPairs(a, b, mp, scratch, similarity) > 0 &&
         ChooseLocalPairs(mp, np, mp.relaxation_candidates, scratch, top);
}

}  // namespace fpengine
