/*
 * Checks CBuffer's growth rule, the zero kept after its data, self-appends and edits, its size
 * ceiling and its moved-from state. It then checks the yEnc text mapping byte by byte against the
 * oracle's plain transcription.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "cmensaje/buffer.h"
#include "cmensaje/yenc.h"
#include "oracle.h"

namespace {

using oracle::Bytes;

TEST(CBuffer, KeepsAZeroAfterItsDataAndGrowsByTheRule) {
  CBuffer b(8);
  EXPECT_EQ(b.Capacity(), 8u);
  EXPECT_EQ(b.Data()[0], 0);
  b.Append("abcdef");  // 0 + 6 + 2 <= 8: stays
  EXPECT_EQ(b.Capacity(), 8u);
  EXPECT_STREQ(b.Text(), "abcdef");
  b.Append("g");  // 6 + 1 + 2 > 8: capacity 6 + 1 + 1024
  EXPECT_EQ(b.Capacity(), 1031u);
  EXPECT_STREQ(b.Text(), "abcdefg");
  EXPECT_EQ(CBuffer().Capacity(), CBuffer::kDefaultCapacity);
}

TEST(CBuffer, AppendFromItselfAcrossAMoveEraseAndTruncate) {
  CBuffer b(4);
  b.Append("xy");
  b.Append(b.Data(), b.Size());  // grows while copying its own bytes
  EXPECT_STREQ(b.Text(), "xyxy");
  b.Erase(1, 2);
  EXPECT_STREQ(b.Text(), "xy");
  b.Erase(1, 100);  // clamped
  EXPECT_STREQ(b.Text(), "x");
  b.Erase(5, 1);  // past the end: nothing
  b.Truncate(0);
  EXPECT_EQ(b.Size(), 0u);
  EXPECT_EQ(b.Data()[0], 0);
}

// A reservation past kMaxBytes is refused and leaves the contents unchanged.
TEST(CBuffer, RefusesToPassItsCeiling) {
  CBuffer b(0);
  EXPECT_FALSE(b.Reserve(CBuffer::kMaxBytes + 1));
  EXPECT_EQ(b.Size(), 0u);
  CBuffer moved(std::move(b));
  EXPECT_EQ(b.Size(), 0u);  // a moved-from buffer is empty and still terminated
  EXPECT_EQ(b.Data()[0], 0);
}

// 'a' is 0x61, and 0x61 + 42 = 0x8B, so plain letters shift without escapes, and a zero follows
// the encoded bytes.
TEST(YEnc, AbcMapsToThreeBytes) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  const CBuffer t = yEncode(abc, 3);
  EXPECT_EQ(Bytes(t.Data(), t.Data() + t.Size()), (Bytes{0x8B, 0x8C, 0x8D}));
  EXPECT_EQ(t.Data()[3], 0);
}

TEST(YEnc, OnlySixValuesTakeTwoCharacters) {
  std::set<int> twoChar;
  // Each of the 256 byte values is encoded alone, compared with the oracle and decoded back.
  // Escaped values are recorded by their shifted value.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const CBuffer t = yEncode(&byte, 1);
    const Bytes got(t.Data(), t.Data() + t.Size());
    ASSERT_EQ(got, oracle::YEncode({byte})) << b;
    if (got.size() == 2) {
      EXPECT_EQ(got[0], '=');
      twoChar.insert((b + 42) % 256);
    }
    const CBuffer back = yDecode(t.Data(), t.Size());
    ASSERT_EQ(back.Size(), 1u);
    EXPECT_EQ(back.Data()[0], byte);
  }
  // The shifted values 0x00, 0x09, 0x0A, 0x0D, 0x20 and 0x3D.
  EXPECT_EQ(twoChar, (std::set<int>{0x00, 0x09, 0x0A, 0x0D, 0x20, 0x3D}));
}

// Decoding does not skip CR and LF; they come out shifted back by 42 like any other byte. A '='
// with nothing after it produces nothing, whereas the oracle decodes it as an ordinary character.
TEST(YEnc, DecodeKeepsLineBreaksAndDropsALoneFinalEscape) {
  const std::uint8_t text[] = {'\r', '\n', 0x8B, '='};
  const CBuffer got = yDecode(text, sizeof text);
  EXPECT_EQ(
      Bytes(got.Data(), got.Data() + got.Size()),
      (Bytes{static_cast<std::uint8_t>('\r' - 42), static_cast<std::uint8_t>('\n' - 42), 'a'}));
}

}  // namespace
