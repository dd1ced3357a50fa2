#pragma once
// The templates of a gallery, packed count-sized (packed_set.h) one after another in blocks of
// kBlockBytes: adding one costs its parse and a copy of its few KB, with no allocation of its
// own and no copy of the templates already held.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "feature_set.h"

namespace fpengine {

class PackedGallery {
 public:
  // Bytes of a block (a multiple of the word): templates of 2-5 KB waste a few per cent at a
  // block's end, a small gallery at most one block.
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  // Checks `bytes` (ParseFeatureSet) and appends the template. False when they are malformed;
  // nothing is added then. Throws std::bad_alloc when no block can be had.
  bool Add(std::span<const std::uint8_t> bytes);

  std::size_t size() const { return records_.size(); }
  // The packed record of template k (k < size()), valid while the gallery lives.
  const std::uint64_t* record(std::size_t k) const { return records_[k]; }
  // Memory held: blocks and the index.
  std::size_t bytes_held() const;

 private:
  std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
  std::size_t used_ = 0;  // words of the last block in use
  std::vector<const std::uint64_t*> records_;
  MatchSet parsed_;  // the template being added
};

}  // namespace fpengine
