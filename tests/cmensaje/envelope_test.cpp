/*
 * Checks the message envelope end to end: the binary header BuildHeader writes, PackMsg's request
 * text, the zlib wrappers, and how UnpackMsg reads server responses into CRespuesta. A request
 * goes out as header plus payload, deflated, AES-encrypted with the passphrase key and mapped to
 * text. A response comes back the same way behind a six-byte tag. Each layer is checked by undoing
 * or rebuilding it with the oracle's OpenSSL, zlib and mapping code, so the envelope is never
 * checked only against itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "cmensaje/cipher.h"
#include "cmensaje/envelope.h"
#include "cmensaje/zstream.h"
#include "oracle.h"

namespace {

using oracle::Bytes;

// Made up for the tests; the real passphrases are deployment secrets.
const std::string kPass = "envelope test passphrase";

Bytes ToBytes(const CBuffer& b) {
  return Bytes(b.Data(), b.Data() + b.Size());
}

// Reads four bytes starting at `at` as a little-endian unsigned value, so at + 3 must lie inside
// b.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

// Appends v in little-endian order as its two's-complement bits, so -2 becomes FE FF FF FF.
void Put32(Bytes& b, std::int32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

// Appends the characters and then a terminating zero, the text form the envelope uses.
void PutText(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

// A kind-2 header with seven texts, shared by the header tests and the PackMsg tests.
CMsgHeader StationHeader() {
  CMsgHeader h;
  h.Kind = 2;
  h.Name = "Check";
  h.Texts = {"1.2.3", "CHILE", "INST", "0012345678-5", "10.0.0.7", "FPR-gold", "SN4"};
  return h;
}

TEST(Header, LayoutWithTextsInOrder) {
  const CMsgHeader h = StationHeader();
  const Bytes b = ToBytes(BuildHeader(h, 0x01020304));
  // Layout: four tag bytes, the value 3, a length at offset 8, the kind byte, the zero-terminated
  // name, the stamp, then each text, all zero-padded to a multiple of four. For this header that
  // is 13 + 6 + 4 + 52 = 75 bytes, padded to 76. The length field is copied from the output before
  // comparing because it is checked separately.
  Bytes want = {'Z', 'v', 'R', '3'};
  Put32(want, 3);
  Put32(want, 0);  // header length, checked below
  want.push_back(2);
  PutText(want, "Check");
  Put32(want, 0x01020304);
  for (const auto& t : h.Texts)
    PutText(want, t);
  const std::size_t fields = want.size();
  while (want.size() % 4 != 0)
    want.push_back(0);
  EXPECT_EQ(Le32(b, 8), want.size());
  EXPECT_EQ(Le32(b, 8) % 4, 0u);
  EXPECT_GT(want.size(), fields);  // this one is padded
  for (int i = 0; i < 4; ++i)
    want[8 + i] = b[8 + i];
  EXPECT_EQ(b, want);
}

TEST(Header, EmptyNameAndNoPaddingWhenFieldsFillWords) {
  CMsgHeader h;
  h.Kind = 6;
  // 13 + 1 + 4 + seven texts with their zeros (7 + 3 bytes) = 28, a multiple of 4.
  h.Texts = {"a", "bc", "", "", "", "", ""};
  const Bytes b = ToBytes(BuildHeader(h, 77));
  EXPECT_EQ(b.size(), 28u);
  EXPECT_EQ(b.size() % 4, 0u);
  EXPECT_EQ(Le32(b, 8), b.size());
  EXPECT_EQ(b[12], 6);
  EXPECT_EQ(b[13], 0);  // the empty name
  // The stamp follows the one-byte empty name directly, at the unaligned offset 14.
  EXPECT_EQ(Le32(b, 14), 77u);
}

TEST(PackMsg, BodyDecodesWithIndependentTools) {
  const CMsgHeader h = StationHeader();
  const Bytes payload = oracle::Random(3000, 5);
  auto packed = PackMsg(h, payload, kPass);
  ASSERT_TRUE(packed);
  const Bytes text = ToBytes(packed->Text);
  EXPECT_EQ(packed->Text.Data()[text.size()], 0);
  ASSERT_GE(text.size(), 6u);
  // Requests carry no response tag in front of their text.
  EXPECT_NE(std::memcmp(text.data(), "[ZvR3]", 6), 0);
  // Text mapping, OpenSSL decryption with padding, zlib's own inflate.
  const Bytes plain =
      oracle::Inflate(oracle::EcbDecrypt(DeriveKey(kPass), oracle::YDecode(text), true));
  // The decrypted plaintext must be the header built with the stamp PackMsg reports, followed by
  // the unchanged payload.
  Bytes want = ToBytes(BuildHeader(h, packed->Stamp));
  want.insert(want.end(), payload.begin(), payload.end());
  EXPECT_EQ(plain, want);
}

TEST(PackMsg, TimeStampIsTheLoginStampOrNow) {
  CMsgHeader h = StationHeader();
  h.LoginStamp = 123456;
  auto packed = PackMsg(h, {}, kPass);
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->Stamp, 123456u);
  // With no login stamp the current time is used, and the five-second window allows for a slow
  // run.
  h.LoginStamp = 0;
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  packed = PackMsg(h, {}, kPass);
  ASSERT_TRUE(packed);
  EXPECT_GE(packed->Stamp, before);
  EXPECT_LE(packed->Stamp, before + 5);
}

TEST(Zlib, ExpandeReadsStandardStreamsAndRefusesDamage) {
  const Bytes plain = oracle::Random(100000, 9);  // several 20480-byte windows both ways
  const Bytes stream = oracle::Deflate(plain);
  auto got = Expande(stream.data(), stream.size());
  ASSERT_TRUE(got);
  EXPECT_EQ(ToBytes(*got), plain);
  // Comprime takes a list of spans, and its output must inflate with zlib alone.
  auto ours = Comprime({std::span<const std::uint8_t>(plain)});
  ASSERT_TRUE(ours);
  EXPECT_EQ(oracle::Inflate(ToBytes(*ours)), plain);

  Bytes damaged = stream;
  damaged[0] ^= 0xFF;  // header check fails
  EXPECT_FALSE(Expande(damaged.data(), damaged.size()));
  // A stream cut short gives what was decoded so far.
  auto cut = Expande(stream.data(), stream.size() / 2);
  ASSERT_TRUE(cut);
  EXPECT_LT(cut->Size(), plain.size());
  EXPECT_EQ(0, std::memcmp(cut->Data(), plain.data(), cut->Size()));
}

// A response made by the test from zlib, OpenSSL and the mapping rule.
class Unpack : public ::testing::Test {
 protected:
  // Status defaults to "200", and resp_ persists across runs within a test.
  UnpackError Run(const Bytes& body, const std::string& status = "200") {
    return UnpackMsg(status, body.data(), body.size(), kPass, resp_);
  }
  // Builds a well-formed response body with the test passphrase.
  Bytes Body(const Bytes& plain) { return oracle::ResponseBody(DeriveKey(kPass), plain); }
  CRespuesta resp_;
};

TEST_F(Unpack, ReadsCommonFieldsThenEveryPrimitive) {
  // The decoded plaintext starts with erc and the message, then holds the fields the Read methods
  // consume in order.
  Bytes plain;
  Put32(plain, 0);
  PutText(plain, "bienvenido");
  PutText(plain, "CHILE");
  Put32(plain, -2);
  plain.push_back(0xFE);
  Put32(plain, 0);  // absent blob
  Put32(plain, 3);
  plain.insert(plain.end(), {7, 8, 9});
  ASSERT_EQ(Run(Body(plain)), UnpackError::kNone);
  EXPECT_EQ(resp_.Erc, 0);
  EXPECT_EQ(resp_.Message, "bienvenido");
  std::string text;
  std::int32_t i = 0;
  std::uint8_t byte = 0;
  Bytes blob = {1};
  ASSERT_TRUE(resp_.ReadText(text));
  EXPECT_EQ(text, "CHILE");
  ASSERT_TRUE(resp_.ReadInt32(i));
  EXPECT_EQ(i, -2);
  ASSERT_TRUE(resp_.ReadByte(byte));
  EXPECT_EQ(byte, 0xFE);
  // A zero-length blob clears the earlier contents of the blob.
  ASSERT_TRUE(resp_.ReadBlob(blob));
  EXPECT_TRUE(blob.empty());
  ASSERT_TRUE(resp_.ReadBlob(blob));
  // A present blob comes back with its four-byte length prefix before the data and a zero after
  // it.
  EXPECT_EQ(blob, (Bytes{3, 0, 0, 0, 7, 8, 9, 0}));
  EXPECT_EQ(resp_.Left(), 0u);
  // Nothing is read past the decoded bytes.
  EXPECT_FALSE(resp_.ReadText(text));
  EXPECT_FALSE(resp_.ReadInt32(i));
  EXPECT_FALSE(resp_.ReadByte(byte));
  EXPECT_FALSE(resp_.ReadBlob(blob));
}

TEST_F(Unpack, RefusedErcCarriesItsMessage) {
  Bytes plain;
  Put32(plain, 17);
  PutText(plain, "RUT no registrado");
  // A nonzero erc is not a decoding error: UnpackMsg still succeeds and leaves erc and the message
  // for the caller.
  ASSERT_EQ(Run(Body(plain)), UnpackError::kNone);
  EXPECT_EQ(resp_.Erc, 17);
  EXPECT_EQ(resp_.Message, "RUT no registrado");
}

TEST_F(Unpack, ReadersStopAtTheEnd) {
  Bytes plain;
  Put32(plain, 0);
  PutText(plain, "");
  plain.insert(plain.end(), {'a', 'b'});  // a text without its zero
  ASSERT_EQ(Run(Body(plain)), UnpackError::kNone);
  std::string text;
  std::int32_t i = 0;
  EXPECT_FALSE(resp_.ReadText(text));
  EXPECT_FALSE(resp_.ReadInt32(i));
  EXPECT_EQ(resp_.Left(), 2u);  // a failed read leaves the cursor

  Bytes blobs;
  Put32(blobs, 0);
  PutText(blobs, "");
  Put32(blobs, -1);
  ASSERT_EQ(Run(Body(blobs)), UnpackError::kNone);
  Bytes blob;
  EXPECT_FALSE(resp_.ReadBlob(blob));  // negative length
  EXPECT_EQ(resp_.Left(), 4u);

  Bytes longBlob;
  Put32(longBlob, 0);
  PutText(longBlob, "");
  Put32(longBlob, 5);
  longBlob.insert(longBlob.end(), {1, 2});
  ASSERT_EQ(Run(Body(longBlob)), UnpackError::kNone);
  EXPECT_FALSE(resp_.ReadBlob(blob));  // announces more than is there
}

TEST_F(Unpack, EveryRefusal) {
  Bytes good;
  Put32(good, 0);
  PutText(good, "ok");
  const Bytes goodBody = Body(good);
  const CAes256::Key key = DeriveKey(kPass);
  auto tagged = [](const Bytes& text) {
    Bytes b = {'[', 'Z', 'v', 'R', '3', ']'};
    b.insert(b.end(), text.begin(), text.end());
    return b;
  };
  // Deflated bytes are padded out to two blocks with a last byte of 17 and encrypted without
  // padding, so decryption sees an impossible pad count.
  Bytes padTooBig = oracle::Deflate(good);
  padTooBig.resize(32, 0);
  padTooBig.back() = 17;
  Bytes shortPlain = {0, 0, 0};  // no room for erc and a message
  // Both too-short bodies get through decryption and inflation and fail only on the common fields.
  Bytes noZero;
  Put32(noZero, 0);
  noZero.insert(noZero.end(), {'x', 'y'});
  struct Case {
    const char* what;
    std::string status;
    Bytes body;
    UnpackError want;
  };
  // Each case breaks one layer of an otherwise good body. The status must match "200" exactly, so
  // a trailing space fails, and five bytes cannot hold the six-byte tag.
  const Case cases[] = {
      {"good body, other status", "404", goodBody, UnpackError::kStatus},
      {"status with a space", "200 ", goodBody, UnpackError::kStatus},
      {"untagged body", "200",
       oracle::YEncode(oracle::EcbEncrypt(key, oracle::Deflate(good), true)), UnpackError::kTag},
      {"five bytes", "200", Bytes{'[', 'Z', 'v', 'R', '3'}, UnpackError::kTag},
      {"tag alone", "200", tagged({}), UnpackError::kCipher},
      {"not whole blocks", "200", tagged(oracle::YEncode(oracle::Random(17, 1))),
       UnpackError::kCipher},
      {"pad count 17", "200", tagged(oracle::YEncode(oracle::EcbEncrypt(key, padTooBig, false))),
       UnpackError::kCipher},
      {"not zlib", "200",
       tagged(oracle::YEncode(oracle::EcbEncrypt(key, oracle::Random(40, 3), true))),
       UnpackError::kInflate},
      {"three plain bytes", "200", Body(shortPlain), UnpackError::kTooShort},
      {"message without zero", "200", Body(noZero), UnpackError::kTooShort},
  };
  for (const Case& c : cases) {
    // A successful answer first, so that each refusal also shows it was discarded.
    ASSERT_EQ(Run(goodBody), UnpackError::kNone);
    EXPECT_EQ(Run(c.body, c.status), c.want) << c.what;
    // A refusal leaves no decoded bytes and an empty message, even right after a success.
    EXPECT_EQ(resp_.Plain().Size(), 0u) << c.what;
    EXPECT_EQ(resp_.Message, "") << c.what;
  }
}

TEST_F(Unpack, WrongPassphraseNeverSucceedsQuietly) {
  Bytes plain;
  Put32(plain, 0);
  PutText(plain, "ok");
  // A body built with another passphrase must be refused at whichever layer catches it first.
  const Bytes body = oracle::ResponseBody(DeriveKey("another passphrase"), plain);
  EXPECT_NE(Run(body), UnpackError::kNone);
}

}  // namespace

namespace {

// Damaged bodies never crash the envelope nor make it read outside its buffers (the sanitizer
// build checks); damage that survives decoding still yields a terminated message.
TEST(UnpackFuzz, MutatedBodies) {
  // The base body carries a message and 300 extra bytes, so edits land in long data. The
  // generator's fixed seed makes every round repeat.
  Bytes plain;
  Put32(plain, 0);
  PutText(plain, "mensaje");
  for (int i = 0; i < 300; ++i)
    plain.push_back(static_cast<std::uint8_t>(i * 7));
  const Bytes good = oracle::ResponseBody(DeriveKey(kPass), plain);
  std::mt19937 gen(4242);
  CRespuesta resp;
  for (int round = 0; round < 2000; ++round) {
    Bytes body = good;
    const int edits = 1 + static_cast<int>(gen() % 4);
    // Edits start after the six-byte tag and stop once the body shrinks to the tag alone. Each
    // edit replaces a byte, deletes one, or cuts the body at that point.
    for (int e = 0; e < edits && body.size() > 6; ++e) {
      const std::size_t at = 6 + gen() % (body.size() - 6);
      switch (gen() % 3) {
        case 0:
          body[at] = static_cast<std::uint8_t>(gen());
          break;
        case 1:
          body.erase(body.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          body.resize(at);
          break;
      }
    }
    // When damage survives decoding, texts are read until one fails, and the cursor must still lie
    // within the decoded bytes.
    if (UnpackMsg("200", body.data(), body.size(), kPass, resp) == UnpackError::kNone) {
      std::string text;
      while (resp.ReadText(text)) {
      }
      EXPECT_LE(resp.Cursor(), resp.Plain().Size());
    }
  }
}

}  // namespace
