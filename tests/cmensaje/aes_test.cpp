/*
 * Checks the AES-256 block cipher, the passphrase-to-key rule and the padded Encripta/Decripta
 * pair. The checks run against a published test vector and against OpenSSL through the oracle
 * helpers. Random data comes from fixed seeds, so every failure repeats with the seed named in its
 * message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cmensaje/aes256.h"
#include "cmensaje/cipher.h"
#include "oracle.h"

namespace {

using oracle::Bytes;

// Reads two hex digits at a time, and an odd trailing digit is ignored: "abc" gives the single
// byte 0xAB.
Bytes Hex(const char* hex) {
  Bytes out;
  for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  }
  return out;
}

Bytes ToBytes(const CBuffer& b) {
  return Bytes(b.Data(), b.Data() + b.Size());
}

// The key is the bytes 0x00 through 0x1F. Decrypting back in place shows that the output may alias
// the input.
TEST(Aes256, Fips197AppendixC3) {
  CAes256::Key key;
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(i);
  const Bytes plain = Hex("00112233445566778899aabbccddeeff");
  const Bytes expected = Hex("8ea2b7ca516745bfeafc49904b496089");
  CAes256 aes(key);
  std::uint8_t out[16];
  aes.EncryptBlock(plain.data(), out);
  EXPECT_EQ(Bytes(out, out + 16), expected);
  aes.DecryptBlock(out, out);  // in place
  EXPECT_EQ(Bytes(out, out + 16), plain);
}

TEST(Aes256, EcbMatchesOpenSslForRandomKeysAndData) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    CAes256::Key key;
    const Bytes k = oracle::Random(32, seed);
    std::memcpy(key.data(), k.data(), 32);
    // Message lengths cycle through 1 to 9 blocks, so seed 8 gives 9 blocks and seed 9 gives 1.
    // The data seed is offset by 1000 so that it differs from the key's seed.
    const Bytes plain = oracle::Random(16 * (seed % 9 + 1), seed + 1000);
    const Bytes expected = oracle::EcbEncrypt(key, plain, false);
    CAes256 aes(key);
    Bytes got(plain.size());
    for (std::size_t at = 0; at < plain.size(); at += 16) {
      aes.EncryptBlock(plain.data() + at, got.data() + at);
    }
    ASSERT_EQ(got, expected) << "seed " << seed;
    for (std::size_t at = 0; at < got.size(); at += 16) {
      aes.DecryptBlock(got.data() + at, got.data() + at);
    }
    ASSERT_EQ(got, plain) << "seed " << seed;
  }
}

TEST(Aes256, ManyBlocksDecryptAsOneAtATime) {
  // Counts around the eight blocks the AES instructions keep in flight, in place and not.
  for (std::size_t blocks : {0u, 1u, 7u, 8u, 9u, 16u, 23u}) {
    CAes256::Key key;
    const Bytes k = oracle::Random(32, 77 + static_cast<std::uint32_t>(blocks));
    std::memcpy(key.data(), k.data(), 32);
    const Bytes cipher = oracle::Random(16 * blocks, 500 + static_cast<std::uint32_t>(blocks));
    CAes256 aes(key);
    // Single-block decryption is the reference the batched call must match, zero blocks included.
    Bytes one(cipher.size());
    for (std::size_t at = 0; at < cipher.size(); at += 16)
      aes.DecryptBlock(cipher.data() + at, one.data() + at);
    Bytes many(cipher.size());
    aes.DecryptBlocks(cipher.data(), many.data(), blocks);
    EXPECT_EQ(many, one) << blocks << " blocks";
    Bytes inPlace = cipher;
    aes.DecryptBlocks(inPlace.data(), inPlace.data(), blocks);
    EXPECT_EQ(inPlace, one) << blocks << " blocks in place";
  }
}

TEST(Cipher, KeyFoldsLongPassphrasesOverTheStart) {
  EXPECT_EQ(DeriveKey(""), CAes256::Key{});
  const std::string pass = "0123456789abcdefghijklmnopqrstuvwxyzABCD";  // 40 bytes
  const CAes256::Key key = DeriveKey(pass);
  // Bytes past 32 are XORed back over the start, so key[0] is '0' XOR 'A', and from index 8 on
  // each key byte is the passphrase byte itself.
  for (std::size_t i = 0; i < 32; ++i) {
    const std::uint8_t want = i < 8 ? static_cast<std::uint8_t>(pass[i] ^ pass[i + 32])
                                    : static_cast<std::uint8_t>(pass[i]);
    EXPECT_EQ(key[i], want) << i;
  }
}

// Encripta is AES-256-ECB with PKCS#7 padding: OpenSSL's padded output, byte for byte, at
// every leftover length.
TEST(Cipher, EncriptaEqualsOpenSslPaddedEcbAtEveryLength) {
  // Lengths 0 to 48 cover every leftover count across three blocks. The output is always one block
  // more than the whole blocks: 15 bytes give 16, 16 give 32 and 48 give 64.
  const std::string pass = "a passphrase made up for this test";
  const CAes256::Key key = DeriveKey(pass);
  for (std::size_t n = 0; n <= 48; ++n) {
    const Bytes plain = oracle::Random(n, static_cast<std::uint32_t>(n));
    const CBuffer got = Encripta(plain.data(), plain.size(), pass);
    ASSERT_EQ(got.Size(), 16 * (n / 16 + 1)) << n;
    ASSERT_EQ(ToBytes(got), oracle::EcbEncrypt(key, plain, true)) << n;
    auto back = Decripta(got.Data(), got.Size(), pass);
    ASSERT_TRUE(back) << n;
    ASSERT_EQ(ToBytes(*back), plain) << n;
  }
}

// 32 bytes fill two blocks exactly, so a third block of sixteen 0x10 bytes is added. Decrypting
// without padding exposes that block.
TEST(Cipher, WholeBlocksGainABlockOfSixteens) {
  const std::string pass = "pp";
  const Bytes plain = oracle::Random(32, 7);
  const CBuffer got = Encripta(plain.data(), plain.size(), pass);
  ASSERT_EQ(got.Size(), 48u);
  const Bytes raw = oracle::EcbDecrypt(DeriveKey(pass), ToBytes(got), false);
  EXPECT_EQ(Bytes(raw.begin() + 32, raw.end()), Bytes(16, 16));
}

TEST(Cipher, DecriptaRefusals) {
  const std::string pass = "pp";
  const CAes256::Key key = DeriveKey(pass);
  const Bytes block(16, 0x41);
  EXPECT_FALSE(Decripta(block.data(), 0, pass));   // empty
  EXPECT_FALSE(Decripta(block.data(), 15, pass));  // not whole blocks
  // Pad counts: 17 is refused; 0 drops nothing; 16 drops the block; other pad bytes unchecked.
  struct Case {
    std::uint8_t last;
    bool ok;
    std::size_t size;
  };
  for (Case c : {Case{17, false, 0}, Case{255, false, 0}, Case{0, true, 32}, Case{16, true, 16},
                 Case{3, true, 29}}) {
    // The plaintext is encrypted without padding, so its forced last byte is what Decripta reads
    // as the pad count: a last byte of 3 leaves 29 of the 32 bytes.
    Bytes plain = oracle::Random(32, c.last);
    plain.back() = c.last;
    const Bytes cipher = oracle::EcbEncrypt(key, plain, false);
    auto got = Decripta(cipher.data(), cipher.size(), pass);
    ASSERT_EQ(got.has_value(), c.ok) << int{c.last};
    if (c.ok) {
      EXPECT_EQ(ToBytes(*got), Bytes(plain.begin(), plain.begin() + c.size)) << int{c.last};
    }
  }
}

}  // namespace
