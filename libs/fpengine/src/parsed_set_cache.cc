#include "parsed_set_cache.h"

#include <algorithm>
#include <bit>

namespace fpengine {

const MatchSet* ParsedSetCache::Parse(std::span<const std::uint8_t> bytes) {
  static_assert(std::has_single_bit(kSlots), "the slot is taken from the top bits of a hash");
  // Fibonacci hashing of the address: buffers of a few KB a fixed step apart spread well.
  const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::size_t slot =
      static_cast<std::size_t>((static_cast<std::uint64_t>(address) * 0x9E3779B97F4A7C15ull) >>
                               (64 - std::countr_zero(kSlots)));
  std::unique_ptr<Entry>& e = slots_[slot];
  if (e && std::equal(e->bytes.begin(), e->bytes.end(), bytes.begin(), bytes.end())) {
    return &e->set;
  }
  if (!e) e = std::make_unique<Entry>();
  e->bytes.clear();
  if (!ParseFeatureSet(bytes, e->set)) return nullptr;
  e->bytes.assign(bytes.begin(), bytes.end());
  return &e->set;
}

}  // namespace fpengine
