/*
 * Little-endian writers for 32-bit unsigned values and doubles, either at a pointer or appended to
 * a vector. The double is written as its raw bit pattern through bit_cast, byte 0 being the
 * lowest.
 */
#pragma once
// Little-endian writers for the commands' replies.

#include <bit>
#include <cstdint>
#include <vector>

namespace lebytes {

inline void PutU32(std::uint8_t* at, std::uint32_t v) {
  // For example, 0x12345678 is written 78 56 34 12.
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  // The vector grows by four bytes, and the pointer overload fills that new tail.
  PutU32(out.data() + out.size() - 4, v);
}

inline void PutDouble(std::uint8_t* at, double d) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  for (int i = 0; i < 8; ++i)
    at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

inline void PutDouble(std::vector<std::uint8_t>& out, double d) {
  out.resize(out.size() + 8);
  // The same grow-then-fill as PutU32, with eight bytes.
  PutDouble(out.data() + out.size() - 8, d);
}

}  // namespace lebytes
