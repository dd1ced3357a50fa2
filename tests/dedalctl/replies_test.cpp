// Replies read for people: every field, and every short or inconsistent reply reported as
// malformed without reading past it.

#include "replies.h"

#include <gtest/gtest.h>

#include "reply_builders.h"

namespace {

using namespace dedalctl_test;
using dedalctl::DescribeReply;

// name becomes the generated test's name through the lambda passed to INSTANTIATE_TEST_SUITE_P.
struct Case {
  const char* name;
  Bytes reply;
  const char* text;  // DescribeReply's line, or the part of it that matters
};

class DescribeReplyTable : public ::testing::TestWithParam<Case> {};

// find accepts the expected text anywhere in the line, so a row may give only the part that
// matters.
TEST_P(DescribeReplyTable, SaysWhatTheReplyHolds) {
  const Case& c = GetParam();
  EXPECT_NE(DescribeReply(c.reply).find(c.text), std::string::npos)
      << DescribeReply(c.reply) << "\nwant: " << c.text;
}

// A touch reply is "14" followed by exactly two zero bytes; any other byte there makes it
// malformed.
Bytes Touched() {
  return Bytes{'1', '4', 0, 0};
}

// b is taken by value, so the reply passed in stays intact and several rows can start from one
// builder.
Bytes WithByte(Bytes b, std::size_t at, std::uint8_t v) {
  b[at] = v;
  return b;
}

Bytes Plus(Bytes b, std::uint8_t v) {
  b.push_back(v);
  return b;
}

// Worked example for Picture192x208: 192 is already a multiple of 4, so the BMP is 1078 + 192 ×
// 208 = 41014 bytes, and the 6-byte "02" and size make 41020. For VerifiedMissingRecord, the count
// becomes '2' while one 10-byte record is present, giving 4 + 10 = 14 bytes against the 4 + 2 × 10
// = 24 wanted. PictureNotABmp still states its body size. Escaped rows show that non-printing
// bytes appear as \xNN.
INSTANTIATE_TEST_SUITE_P(
    Replies, DescribeReplyTable,
    ::testing::Values(
        Case{"Touch", Touched(), "14 finger touched"},
        Case{"TouchWithoutZeros", WithByte(Touched(), 3, 'x'), "14 malformed (4 bytes)"},
        Case{"Picture192x208", Sized("02", Bmp(192, 208)),
             "02 picture: BMP 41014 bytes, 192 x 208 (41020 bytes)"},
        Case{"PictureNotABmp", Sized("02", Text("GIF89a")), "02 picture: BMP 6 bytes, not a BMP"},
        Case{"PictureLongerThanStated", Plus(Sized("02", Bmp(8, 8)), 0), "02 malformed"},
        Case{"WsqPicture", Sized("15", Pattern(1234, 1)), "15 WSQ picture: 1234 bytes"},
        Case{"WsqImage", Sized("09", Pattern(99, 1)), "09 WSQ image: 99 bytes"},
        Case{"VerifiedMatchSecond", Verified('2', {{0.5, ' '}, {1e-9, '*'}}),
             "03 verified: quality '2', 2 templates: #1 score 0.5 mark ' ', #2 score 1e-09 "
             "mark '*'"},
        Case{"VerifiedNoTemplates", Verified('0', {}), "03 verified: quality '0', 0 templates"},
        Case{"VerifiedCountNotADigit", WithByte(Verified('0', {}), 3, 'X'),
             "03 malformed (4 bytes): the template count is not a digit"},
        Case{"VerifiedMissingRecord", WithByte(Verified('0', {{1, ' '}}), 3, '2'),
             "03 malformed (14 bytes): want 24 bytes for 2 template(s)"},
        Case{"Registered", Registered('A', Pattern(544, 3)),
             "05 registered: result 'A', template 544 bytes"},
        Case{"RegisteredEmptyTemplate", Registered('A', {}), "05 malformed"},
        Case{"Quality", Text("06C"), "06 sample quality 'C'"},
        Case{"QualityTooLong", Text("06AB"), "06 malformed (4 bytes)"},
        Case{"ErrorText", Text("04Error -8"), "04 error: Error -8"},
        Case{"ErrorTextBytesEscaped", Text("04\x01\xe9"), "04 error: \\x01\\xe9"},
        Case{"Ack", Text("11"), "11 ack"}, Case{"OneByte", Text("0"), "short reply (1 bytes)"},
        Case{"UnknownCodeEscaped", Text("\x7f!xyz"), "\\x7f! reply (5 bytes)"}),
    [](const auto& row) { return std::string(row.param.name); });

// Every cut of a well-formed reply is reported as malformed (and, under the sanitizers, read
// within its bounds).
TEST(DescribeReplyTruncated, EveryCutIsMalformed) {
  // Each reply here is well-formed, and the loop checks this first, so every failure at a cut
  // comes from the cut alone.
  const std::vector<Bytes> replies = {
      Sized("02", Bmp(10, 3)),         Sized("09", Pattern(40, 2)),
      Sized("15", Pattern(40, 2)),     Verified('1', {{0.25, '*'}, {0.75, ' '}}),
      Registered('A', Pattern(48, 5)),
  };
  for (const Bytes& full : replies) {
    ASSERT_EQ(DescribeReply(full).find("malformed"), std::string::npos) << DescribeReply(full);
    // Cuts start at 2 bytes so the code stays whole; a shorter reply reads as "short reply", as
    // the OneByte row shows, not as malformed.
    for (std::size_t n = 2; n < full.size(); ++n) {
      const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_NE(DescribeReply(cut).find(" malformed ("), std::string::npos)
          << "cut at " << n << ": " << DescribeReply(cut);
    }
  }
}

// Stated sizes near the 32-bit limit neither wrap around nor pass for the reply's length.
TEST(DescribeReplyTruncated, HugeStatedSizes) {
  // Bytes 2 to 5 are the picture's 32-bit stated size and become 0xFFFFFFFF. In the registration
  // reply the size follows the letter, at bytes 3 to 6.
  Bytes picture = Sized("02", Pattern(10, 0));
  for (std::size_t i = 2; i < 6; ++i)
    picture[i] = 0xFF;
  EXPECT_FALSE(dedalctl::SizedBody(picture));
  Bytes registered = Registered('A', Pattern(10, 0));
  for (std::size_t i = 3; i < 7; ++i)
    registered[i] = 0xFF;
  EXPECT_FALSE(dedalctl::RegisteredTemplate(registered));
}

TEST(BmpSize, ReadsWidthAndHeightOrRefuses) {
  // Width 250 is not a multiple of 4; ReadBmpSize still reports 250 as given in the header, not
  // the padded row length.
  auto size = dedalctl::ReadBmpSize(Bmp(250, 3));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->Width, 250);
  EXPECT_EQ(size->Height, 3);
  const Bytes bmp = Bmp(4, 4);
  // 53 bytes is one short of the 14-byte file header plus the 40-byte info header, so the size
  // fields cannot be read.
  EXPECT_FALSE(dedalctl::ReadBmpSize(Bytes(bmp.begin(), bmp.begin() + 53)));
  // Replacing the leading 'B' of "BM" is enough for the file to be refused.
  EXPECT_FALSE(dedalctl::ReadBmpSize(WithByte(bmp, 0, 'X')));
  EXPECT_FALSE(dedalctl::ReadBmpSize(WithByte(bmp, 14, 12)));  // an old 12-byte core header
}

}  // namespace
