// The template wire form without the driver: strict padding, the inverted bytes, the short and
// the long template rules, and the two-step passphrase.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cmensaje/aes256.h"
#include "cmensaje/cipher.h"
#include "template_cipher.h"
#include "template_key.h"

namespace {

constexpr const char* kKey = "una clave";

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v)
    b = static_cast<std::uint8_t>(rng());
  return v;
}

// Plain blocks encrypted as they are (no padding added): lets a test choose the padding.
std::vector<std::uint8_t> RawCipher(const std::vector<std::uint8_t>& plain) {
  CAes256 aes(DeriveKey(kKey));
  std::vector<std::uint8_t> out(plain.size());
  for (std::size_t at = 0; at + 16 <= plain.size(); at += 16)
    aes.EncryptBlock(plain.data() + at, out.data() + at);
  return out;
}

struct PadCase {
  const char* name;
  std::vector<std::uint8_t> tail;  // the last plain bytes of a 64-byte text
  int kept;                        // bytes left after unpadding, -1 refused
};

TEST(engine_template_cipher, PaddingIsCheckedStrictly) {
  const std::vector<PadCase> cases = {
      {"one byte of 1", {9, 1}, 63},
      {"two bytes of 2", {9, 2, 2}, 62},
      {"a whole block of 16", std::vector<std::uint8_t>(16, 16), 48},
      {"count 0 (the envelope's reading drops nothing)", {9, 0}, -1},
      {"count 17", {9, 17}, -1},
      {"count 255", {9, 255}, -1},
      {"pad bytes that differ", {9, 3, 2, 3}, -1},
      {"count 3 over two equal bytes", {9, 7, 3, 3}, -1},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> plain = Bytes(64, 1);
    std::copy(c.tail.begin(), c.tail.end(), plain.end() - static_cast<long>(c.tail.size()));
    const auto out = DecryptTemplate(RawCipher(plain), kKey);
    if (c.kept < 0) {
      EXPECT_FALSE(out) << c.name;
    } else {
      ASSERT_TRUE(out) << c.name;
      EXPECT_EQ(*out, std::vector<std::uint8_t>(plain.begin(), plain.begin() + c.kept)) << c.name;
    }
  }
}

TEST(engine_template_cipher, LengthsThatAreNotWholeBlocksAreRefused) {
  const auto sealed = SealTemplate(Bytes(300, 2), kKey);
  ASSERT_EQ(sealed.size(), 304u);
  for (std::size_t n :
       {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{17}, std::size_t{303}}) {
    EXPECT_FALSE(DecryptTemplate(std::span(sealed).first(n), kKey)) << n;
  }
  const std::vector<std::uint8_t> huge(static_cast<std::size_t>(kMaxTemplateCipherBytes) + 16);
  EXPECT_FALSE(DecryptTemplate(huge, kKey));
}

TEST(engine_template_cipher, WireFormInvertsTwoBytesUnderTheEnvelopeCipher) {
  const auto plain = Bytes(528, 3);
  const auto sealed = SealTemplate(plain, kKey);
  ASSERT_EQ(sealed.size(), 528u + 16u);
  // What the other side reads with the envelope's cipher: the template, two bytes inverted.
  const auto opened = Decripta(sealed.data(), sealed.size(), kKey);
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->Size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const bool marked = i == kTemplateMarkA || i == kTemplateMarkB;
    EXPECT_EQ(opened->Data()[i], marked ? 255 - plain[i] : plain[i]) << i;
  }
  // And back.
  const OpenedTemplate back = OpenTemplate(sealed, kKey);
  EXPECT_EQ(back.k, 528);
  ASSERT_TRUE(back.plain);
  EXPECT_EQ(*back.plain, plain);
}

TEST(engine_template_cipher, LongTemplateKeepsItsFirst517Bytes) {
  const auto plain = Bytes(540, 4);
  const OpenedTemplate back = OpenTemplate(SealTemplate(plain, kKey), kKey);
  EXPECT_EQ(back.k, 540);
  ASSERT_TRUE(back.plain);
  EXPECT_EQ(*back.plain, std::vector<std::uint8_t>(plain.begin(), plain.begin() + 517));
}

TEST(engine_template_cipher, TemplatesShorterThan260AreRefused) {
  // Sealed by the envelope's cipher directly: the wire form itself refuses to make them.
  for (int n : {1, 100, 211, 259}) {
    const auto plain = Bytes(static_cast<std::size_t>(n), 5);
    EXPECT_TRUE(SealTemplate(plain, kKey).empty()) << n;
    const CBuffer sealed = Encripta(plain.data(), plain.size(), kKey);
    const OpenedTemplate back = OpenTemplate(sealed.Bytes(), kKey);
    EXPECT_EQ(back.k, n);
    EXPECT_FALSE(back.plain) << n;
  }
  const OpenedTemplate at260 = OpenTemplate(SealTemplate(Bytes(260, 6), kKey), kKey);
  EXPECT_EQ(at260.k, 260);
  EXPECT_TRUE(at260.plain);
  // A cipher text of nothing but padding decrypts to no template at all.
  const CBuffer empty = Encripta(nullptr, 0, kKey);
  EXPECT_EQ(OpenTemplate(empty.Bytes(), kKey).k, 0);
  EXPECT_FALSE(OpenTemplate(empty.Bytes(), kKey).plain);
}

TEST(engine_template_cipher, AnotherPassphraseDoesNotOpenATemplate) {
  const auto sealed = SealTemplate(Bytes(400, 7), kKey);
  EXPECT_FALSE(OpenTemplate(sealed, "otra clave").plain);
}

TEST(engine_template_key, HeldBackCharactersReturnOnCompletion) {
  CTemplateKey key;
  EXPECT_EQ(key.Text(), "");
  key.Complete();  // nothing to complete yet
  EXPECT_EQ(key.Text(), "");
  key.Begin("Zentrava-2024");
  EXPECT_EQ(key.Text(), "Zentrava-2***");
  key.Complete();
  EXPECT_EQ(key.Text(), "Zentrava-2024");
  key.Complete();  // the login completes it again: no change
  EXPECT_EQ(key.Text(), "Zentrava-2024");
  key.Begin("abc");
  EXPECT_EQ(key.Text(), "***");
  key.Complete();
  EXPECT_EQ(key.Text(), "abc");
  key.Begin("ab");  // too short to hold anything back
  EXPECT_EQ(key.Text(), "ab");
  key.Complete();
  EXPECT_EQ(key.Text(), "ab");
}

TEST(engine_template_key, ReadUpToTheFirstZeroByte) {
  CTemplateKey key;
  key.Begin(std::string("abc\0defgh", 9));
  key.Complete();
  EXPECT_EQ(key.Text(), "abc");
}

TEST(engine_template_key, InitialFormSealsDifferently) {
  CTemplateKey key;
  key.Begin("una clave larga");
  const auto plain = Bytes(300, 8);
  const auto early = SealTemplate(plain, key.Text());
  key.Complete();
  EXPECT_FALSE(OpenTemplate(early, key.Text()).plain);
  EXPECT_TRUE(OpenTemplate(SealTemplate(plain, key.Text()), key.Text()).plain);
}

}  // namespace
