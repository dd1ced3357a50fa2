#pragma once
// Feature sets kept parsed by the address their bytes were last seen at, so that comparing the
// same stored templates again (one probe after another against a database held in memory)
// skips the parse and checksum. The bytes are compared in full before a parsed set is used:
// a reused or changed buffer only costs a new parse.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "feature_set.h"

namespace fpengine {

class ParsedSetCache {
 public:
  // Slots; each holds a copy of the bytes and the parsed set (about 9 KB), made on first use.
  static constexpr std::size_t kSlots = 1024;

  // The parsed form of `bytes`, valid until the next call; null when they are malformed (see
  // ParseFeatureSet). Throws std::bad_alloc when a slot cannot be made.
  const MatchSet* Parse(std::span<const std::uint8_t> bytes);

 private:
  struct Entry {
    std::vector<std::uint8_t> bytes;  // empty: holds nothing
    MatchSet set;
  };
  std::array<std::unique_ptr<Entry>, kSlots> slots_;
};

}  // namespace fpengine
