#pragma once
// Little-endian writers for the request payloads dedalctl builds.

#include <bit>
#include <cstdint>
#include <vector>

namespace dedalctl {

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void PutDouble(std::vector<std::uint8_t>& out, double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// A blob as the requests carry it: int32 length, the bytes.
inline void PutBlob(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
  PutU32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace dedalctl
