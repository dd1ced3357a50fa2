#include "packed_gallery.h"

#include <algorithm>

#include "packed_set.h"

namespace fpengine {

namespace {
constexpr std::size_t kBlockWords = PackedGallery::kBlockBytes / 8;
}  // namespace

bool PackedGallery::Add(std::span<const std::uint8_t> bytes) {
  if (!ParseFeatureSet(bytes, parsed_)) return false;
  const std::size_t words = PackedWords(parsed_);
  static_assert(kBlockWords * 8 == kBlockBytes);
  if (words > kBlockWords) return false;         // cannot happen: a template packs to under 6 KB
  if (records_.size() == records_.capacity()) {  // grown here so that a throw adds nothing
    records_.reserve(std::max<std::size_t>(1024, 2 * records_.capacity()));
  }
  if (blocks_.empty() || used_ + words > kBlockWords) {
    // Not zeroed: PackSet writes every word of a record.
    blocks_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(kBlockWords));
    used_ = 0;
  }
  std::uint64_t* at = blocks_.back().get() + used_;
  if (!PackSet(parsed_, {at, words})) return false;
  used_ += words;
  records_.push_back(at);
  return true;
}

std::size_t PackedGallery::bytes_held() const {
  return blocks_.size() * kBlockBytes + records_.capacity() * sizeof(records_[0]) +
         blocks_.capacity() * sizeof(blocks_[0]);
}

}  // namespace fpengine
