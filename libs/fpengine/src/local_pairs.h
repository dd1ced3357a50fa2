#pragma once
// The local stage of a comparison: similarities of the cylinder pairs whose directions are close
// enough, and the best one-to-one pairs among them (Local Similarity Sort).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cylinders.h"
#include "feature_set.h"
#include "params.h"

namespace fpengine {

struct LocalPair {
  float sim;
  int i, j;  // indices in the first and the second set
};

inline constexpr int kSimilarityBuckets = 256;  // of the local similarities, in [0, 1]

// One set's usable cylinders ordered by direction, for comparing that set with many others (an
// identification's probe): the cylinders within a cylinder's direction window then lie in one run
// around the circle, compared in whole groups of eight from its start. Made by PrepareSide.
struct PreparedSide {
  static constexpr int kColumns = 2 * kTemplateCapacity + 8;
  const MatchSet* set = nullptr;  // the set it was made from (compared by address)
  int count = 0;                  // usable cylinders
  // Plane words (valid cells, then the direction bins) in direction order, twice over (a run
  // that goes round the circle is read in one piece), zero padded.
  std::array<std::array<std::uint64_t, kColumns>, 1 + kDirectionBins> planes{};
  std::array<float, kTemplateCapacity> cos_angle{}, sin_angle{};  // once, zero padded
  // Each cylinder's part of a pair key, as the planes: as the first set's, as the second set's.
  std::array<std::uint64_t, kColumns> key_as_a{}, key_as_b{};
};

// Fills `out` from `s`, which must outlive its use and not change meanwhile.
void PrepareSide(const MatchSet& s, PreparedSide& out);

// Reusable memory of the local stage; one per thread.
struct LocalScratch {
  std::vector<std::uint64_t> keys;            // candidate pairs, see local_pairs.cc
  std::vector<std::uint8_t> bins;             // their similarity buckets
  std::vector<std::uint64_t> chosen, ranked;  // the best keys, then in bucket order
  std::vector<std::uint8_t> chosen_bins;
  std::size_t count = 0;  // keys[0..count) hold the compared pairs with some similarity
  int low = 0;            // the lowest bucket the last ChooseLocalPairs read
  // CompareLocalPairsFrom's pairs put aside before their similarities are taken: their keys'
  // index parts, with their counts over them.
  std::vector<std::uint64_t> parts;
  // The bucket an identification's first look keeps pairs from (0: all; see MatchInOrder).
  int look_from = 0;
};

// Compares the usable cylinders of a and b whose directions are close enough and keeps the
// pairs with some similarity in `scratch`, for ChooseLocalPairs. With `similarity` non-null it
// receives every compared pair's similarity (na x nb, row-major; 0 where not compared).
// Returns the number of pairs kept. With `prepared` made from a or b (and no `similarity`), the
// same pairs are kept, in another order, in less time where the processor has AVX-512.
std::size_t CompareLocalPairs(const MatchSet& a, const MatchSet& b, const MatchParams& mp,
                              LocalScratch& scratch, float* similarity,
                              const PreparedSide* prepared = nullptr);

// CompareLocalPairs with `prepared` (made from a or b) for a choice that reads no key under
// bucket `from` (of kSimilarityBuckets): the pairs whose similarity lies under it, but for one
// bucket's width, are left out before the costly part of their similarity. Returns the number of
// pairs kept in bucket `from` and above: where it is `head` or more, ChooseLocalPairs with 4 x
// wanted at most `head` (and 1 or more) chooses as after CompareLocalPairs. 0 where the
// processor lacks AVX-512, `prepared` is of neither set or `from` is under 2 (nothing kept).
std::size_t CompareLocalPairsFrom(const MatchSet& a, const MatchSet& b, const MatchParams& mp,
                                  LocalScratch& scratch, const PreparedSide& prepared, int from);

// Fills `top` with at most `wanted` one-to-one pairs among those CompareLocalPairs kept, best
// local similarity first, chosen greedily among the 4 x `wanted` most similar (ties: lower index
// in a, then in b). Returns false when no pair has any similarity, or when the mean of the `np`
// best similarities is under mp.prefilter_score; `top` is then unspecified. May be called again
// with another `wanted`.
bool ChooseLocalPairs(const MatchParams& mp, int np, int wanted, LocalScratch& scratch,
                      std::vector<LocalPair>& top);

// Both: at most mp.relaxation_candidates pairs.
bool SelectLocalPairs(const MatchSet& a, const MatchSet& b, const MatchParams& mp, int np,
                      LocalScratch& scratch, std::vector<LocalPair>& top, float* similarity);

}  // namespace fpengine
