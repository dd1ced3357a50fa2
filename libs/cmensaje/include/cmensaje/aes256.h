#pragma once
// The AES block cipher with a 256-bit key (14 rounds), written after FIPS-197. One block of 16
// bytes at a time; modes and padding belong to the caller.

#include <array>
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

 private:
  std::array<std::uint32_t, 4 * (kRounds + 1)> enc_{};
  std::array<std::uint32_t, 4 * (kRounds + 1)> dec_{};  // equivalent inverse cipher's keys
};
