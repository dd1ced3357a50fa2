/*
 * Checks an encoded log record byte for byte against a fixed block, that a text longer than 255
 * bytes is cut while an empty one still gives 24 bytes, and that decoding gives back the time and
 * text only for a whole, unaltered block.
 */
#include <gtest/gtest.h>

#include "logrecord/log_record.h"

namespace {

using logrecord::DecodeLogRecord;
using logrecord::EncodeLogRecord;

TEST(LogRecord, HasTheViewerLayout) {
  auto r = EncodeLogRecord(0x01020304, "abc");
  const std::vector<std::uint8_t> expected = {0, 0, 0,    0, 1, 0x58, 0,   0,   4,   3, 2, 1, 3, 0,
                                              0, 0, 0x77, 0, 0, 0,    'a', 'b', 'c', 0, 0, 0, 0};
  EXPECT_EQ(r, expected);
}

TEST(LogRecord, LengthEdges) {
  EXPECT_EQ(EncodeLogRecord(0, "").size(), 24u) << "an empty text is a 24-byte record";
  auto cut = EncodeLogRecord(0, std::string(300, 'x'));
  EXPECT_EQ(cut.size(), 255u + 24);
  // The length field at offset 12 holds the cut length, 255, with a zero byte after it.
  EXPECT_EQ(cut[12], 255);
  EXPECT_EQ(cut[13], 0);
}

TEST(LogRecord, DecodesWhatItEncodesAndRefusesOtherBlocks) {
  auto r = EncodeLogRecord(-5, "l\xEDnea");
  auto d = DecodeLogRecord(r);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->time, -5);
  EXPECT_EQ(d->text, "l\xEDnea");
  // Every proper prefix of a valid record must be refused.
  for (std::size_t cut = 0; cut < r.size(); ++cut) {
    EXPECT_FALSE(DecodeLogRecord(std::span(r).first(cut))) << "truncated at " << cut;
  }
  auto bad = r;
  bad[12] = 200;  // length beyond the block
  EXPECT_FALSE(DecodeLogRecord(bad));
  bad = r;
  bad[5] = 'Y';
  EXPECT_FALSE(DecodeLogRecord(bad));
}

}  // namespace
