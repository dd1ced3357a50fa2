#pragma once
// The AES block cipher with a 256-bit key (14 rounds), written after FIPS-197. Blocks of 16
// bytes; modes and padding belong to the caller.

#include <array>
#include <cstddef>
#include <cstdint>

class CAes256 {
 public:
  static constexpr int kRounds = 14;
  static constexpr std::size_t kBlock = 16;
  using Key = std::array<std::uint8_t, 32>;

  // Expands the key for both directions. The object holds key material: keep it short-lived.
  explicit CAes256(const Key& key);
  ~CAes256();
  CAes256(const CAes256&) = delete;
  CAes256& operator=(const CAes256&) = delete;

  // One block; `in` and `out` may be the same 16 bytes.
  void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
  void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
  // `blocks` blocks one after the other (ECB), the same result as DecryptBlock on each; faster
  // on processors with AES instructions. `in` and `out` may be the same bytes.
  void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;

 private:
  std::array<std::uint32_t, 4 * (kRounds + 1)> enc_{};
  std::array<std::uint32_t, 4 * (kRounds + 1)> dec_{};  // equivalent inverse cipher's keys
};
