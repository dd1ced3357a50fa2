// The bounded reader of request fields: the zero byte after the payload, and what running past
// it gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "request_reader.h"

namespace service {
namespace {

std::vector<std::uint8_t> B(const std::string& s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

TEST(RequestReader, ReadsFieldsInOrder) {
  std::vector<std::uint8_t> p = B("17");
  p.push_back(7);
  for (std::uint8_t b : {0x78, 0x56, 0x34, 0x12})
    p.push_back(b);
  for (std::uint8_t b : {0, 0, 0, 0, 0, 0, 0xF0, 0x3F})
    p.push_back(b);  // 1.0
  for (char c : std::string("abc\0", 4))
    p.push_back(static_cast<std::uint8_t>(c));
  for (std::uint8_t b : {2, 0, 0, 0, 0x78, 0x79})
    p.push_back(b);
  for (char c : std::string("00000640"))
    p.push_back(static_cast<std::uint8_t>(c));
  CRequestReader in(p, 2);
  EXPECT_EQ(in.Byte(), 7);
  EXPECT_EQ(in.Int32(), 0x12345678);
  EXPECT_EQ(in.Double(), 1.0);
  EXPECT_EQ(in.Text(), "abc");
  auto blob = in.Blob();
  EXPECT_EQ(std::string(blob.begin(), blob.end()), "xy");
  EXPECT_EQ(in.Decimal8(), 640);
  EXPECT_FALSE(in.Short());
  EXPECT_EQ(in.Left(), 1u);  // the zero byte after the payload
  EXPECT_TRUE(in.Rest().empty());
}

TEST(RequestReader, TheZeroByteAfterThePayloadIsReadableOnce) {
  // A 2-byte request reads its first field as the zero byte that follows it.
  const auto code = B("10");
  CRequestReader flag(code, 2);
  EXPECT_EQ(flag.Byte(), 0);
  EXPECT_FALSE(flag.Short());
  EXPECT_EQ(flag.Byte(), 0);
  EXPECT_TRUE(flag.Short());

  // A text without its zero byte ends at the end of the payload.
  const auto upd =
      B("18\x05"
        "idServ");
  CRequestReader text(upd, 2);
  EXPECT_EQ(text.Byte(), 5);
  EXPECT_EQ(text.Text(), "idServ");
  EXPECT_FALSE(text.Short());
  EXPECT_EQ(text.Text(), "");
  EXPECT_TRUE(text.Short());

  // At the very end one empty text is still there.
  const auto logout = B("12");
  CRequestReader empty(logout, 2);
  EXPECT_EQ(empty.Text(), "");
  EXPECT_FALSE(empty.Short());
}

TEST(RequestReader, RunningPastTheEndGivesEmptyValuesFromThenOn) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> payload;
  };
  std::vector<std::uint8_t> hugeBlob = {0xFF, 0xFF, 0xFF, 0x7F, 'a'};
  std::vector<std::uint8_t> negativeBlob = {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd'};
  std::vector<std::uint8_t> cutInt = {1, 2};
  for (const Row& r :
       {Row{"blob longer than the payload", hugeBlob}, Row{"negative blob length", negativeBlob},
        Row{"integer cut by the end", cutInt}}) {
    SCOPED_TRACE(r.name);
    CRequestReader in(r.payload);
    if (r.payload.size() == 2) {
      EXPECT_EQ(in.Int32(), 0);
    } else {
      EXPECT_TRUE(in.Blob().empty());
    }
    EXPECT_TRUE(in.Short());
    // Every later field is empty, even one that would fit.
    EXPECT_EQ(in.Byte(), 0);
    EXPECT_EQ(in.Text(), "");
    EXPECT_EQ(in.Double(), 0.0);
    EXPECT_EQ(in.Decimal8(), 0);
    EXPECT_TRUE(in.Bytes(0).empty());
    EXPECT_TRUE(in.Rest().empty());
    EXPECT_EQ(in.Left(), 0u);
  }
  // A start past the end is short at once.
  const auto one = B("1");
  CRequestReader past(one, 5);
  EXPECT_TRUE(past.Short());
}

TEST(RequestReader, CountedListsMustFitBeforeAnyItemIsRead) {
  std::vector<std::uint8_t> p(40, 0);
  CRequestReader in(p);
  EXPECT_TRUE(in.CanHold(10, 4));  // 40 bytes and the zero byte after them
  EXPECT_TRUE(in.CanHold(0, 1000));
  EXPECT_FALSE(in.CanHold(11, 4));
  EXPECT_TRUE(in.Short());
  CRequestReader negative(p);
  EXPECT_FALSE(negative.CanHold(-1, 1));
  CRequestReader huge(p);
  EXPECT_FALSE(huge.CanHold(INT64_MAX, 8));
  // Bytes are a view of the payload only, never of the zero byte after it.
  CRequestReader bytes(p);
  EXPECT_EQ(bytes.Bytes(40).size(), 40u);
  EXPECT_TRUE(bytes.Bytes(1).empty());
  EXPECT_TRUE(bytes.Short());
}

}  // namespace
}  // namespace service
