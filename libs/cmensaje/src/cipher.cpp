/*
 * Encrypts and decrypts byte buffers with the CAes256 block cipher, under a key folded from a
 * passphrase. Encripta pads the last block so that each pad byte holds the pad count. Encripta and
 * Decripta both derive the key through DeriveKey into a KeyHolder, which zeroes the key when they
 * return. Decripta removes the padding and checks every pad byte only in strict mode.
 */
#include "cmensaje/cipher.h"

#include <cstring>

namespace {
constexpr std::size_t kBlock = CAes256::kBlock;
// Encripta and Decripta both reserve this much room past the input length.
constexpr std::size_t kEncryptSlack = 24;  // output capacity beyond the input length

void Wipe(std::uint8_t* p, std::size_t n) {
  // Writes go through a volatile pointer so the compiler cannot drop the zeroing of memory that is
  // about to die.
  volatile std::uint8_t* v = p;
  for (std::size_t i = 0; i < n; ++i)
    v[i] = 0;
}

// Wipes a key when leaving scope.
struct KeyHolder {
  CAes256::Key key;
  ~KeyHolder() { Wipe(key.data(), key.size()); }
};
}  // namespace

// Passphrase byte i is XORed into key[i mod key size], so with a 32-byte key, byte 32 lands on
// key[0] again.
CAes256::Key DeriveKey(std::string_view passphrase) {
  CAes256::Key key{};
  for (std::size_t i = 0; i < passphrase.size(); ++i) {
    key[i % key.size()] ^= static_cast<std::uint8_t>(passphrase[i]);
  }
  return key;
}

CBuffer Encripta(const std::uint8_t* data, std::size_t n, std::string_view passphrase) {
  // n + kEncryptSlack would exceed the buffer limit, so CBuffer(0) is returned instead.
  if (n > CBuffer::kMaxBytes - kEncryptSlack) return CBuffer(0);
  CBuffer out(n + kEncryptSlack);
  KeyHolder holder{DeriveKey(passphrase)};
  CAes256 aes(holder.key);
  const std::size_t whole = n / kBlock;
  // Whole blocks plus one more, which carries the partial tail and the padding.
  std::uint8_t* w = out.Extend((whole + 1) * kBlock);
  for (std::size_t b = 0; b < whole; ++b, w += kBlock)
    aes.EncryptBlock(data + b * kBlock, w);
  const std::size_t r = n - whole * kBlock;
  // p is always 1..kBlock. With 16-byte blocks and n = 20: whole = 1, r = 4, p = 12, and 32 bytes
  // are written.
  const auto p = static_cast<std::uint8_t>(kBlock - r);
  std::uint8_t block[kBlock];
  if (r != 0) std::memcpy(block, data + whole * kBlock, r);
  // r + p == kBlock, so this fills the block exactly. When r == 0 the extra block is padding only.
  std::memset(block + r, p, p);
  aes.EncryptBlock(block, w);
  Wipe(block, kBlock);
  return out;
}

std::optional<CBuffer> Decripta(const std::uint8_t* data, std::size_t n,
                                std::string_view passphrase, Padding padding) {
  // Ciphertext must be non-empty whole blocks. p <= kBlock <= n below, so n - p cannot wrap.
  if (n == 0 || n % kBlock != 0 || n > CBuffer::kMaxBytes - kEncryptSlack) return std::nullopt;
  CBuffer out(n + kEncryptSlack);
  KeyHolder holder{DeriveKey(passphrase)};
  CAes256 aes(holder.key);
  std::uint8_t* w = out.Extend(n);
  aes.DecryptBlocks(data, w, n / kBlock);
  // The last plaintext byte gives the pad count.
  const std::uint8_t p = out.Data()[n - 1];
  if (p > kBlock) return std::nullopt;
  if (padding == Padding::kStrict) {
    if (p == 0) return std::nullopt;
    for (std::size_t i = n - p; i < n; ++i) {
      if (out.Data()[i] != p) return std::nullopt;
    }
  }
  // In non-strict mode a pad byte of 0 removes nothing.
  out.Truncate(n - p);
  return out;
}
