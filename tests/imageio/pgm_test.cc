/*
 * Checks the PGM path of DecodeImage, ReadImage, WritePgm and EncodePgm. It covers plain and
 * binary headers with comments, rescaling of any maxval to eight bits, where the binary raster
 * starts, file round trips, truncation, malformed headers and samples above maxval. A failed
 * ReadResult must also leave its pixels empty.
 */
#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "imageio/grey_image.h"

namespace imageio {
namespace {

using testing::Bytes;

TEST(imageio_pgm, PlainWithCommentsScalesMaxval) {
  const auto file = Bytes("P2\n# made by hand\n3 2 # trailing comment\n15\n0 15 7\n8 1\n2\n");
  const ReadResult result = DecodeImage(file);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.image.width, 3);
  EXPECT_EQ(result.image.height, 2);
  EXPECT_EQ(result.image.ppi, 0);
  // Samples scale by 255 / 15 = 17, so 7 becomes 119, 8 becomes 136 and 2 becomes 34. Ppi stays 0
  // because PGM carries no resolution.
  EXPECT_EQ(result.image.pixels, (std::vector<std::uint8_t>{0, 255, 119, 136, 17, 34}));
}

TEST(imageio_pgm, BinarySixteenBitIsBigEndianAndScaled) {
  std::vector<std::uint8_t> file = Bytes("P5\n4 1\n65535\n");
  for (std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0x01, 0x01})
    file.push_back(b);
  const ReadResult result = DecodeImage(file);
  ASSERT_TRUE(result.ok()) << result.error;
  // Each sample is two bytes, high byte first. 0x8000 is 32768, and 32768 × 255 / 65535 = 127.5
  // gives 128; 0x0101 = 257 gives exactly 1.
  EXPECT_EQ(result.image.pixels, (std::vector<std::uint8_t>{0, 255, 128, 1}));

  // All header fields may be separated by single spaces. Maxval 1000 still takes two bytes per
  // sample, and 500 lands on 127.5, which also reads as 128.
  std::vector<std::uint8_t> small_max = Bytes("P5 2 1 1000\n");
  for (std::uint8_t b : {0x01, 0xF4, 0x03, 0xE8})
    small_max.push_back(b);  // 500, 1000
  const ReadResult scaled = DecodeImage(small_max);
  ASSERT_TRUE(scaled.ok()) << scaled.error;
  EXPECT_EQ(scaled.image.pixels, (std::vector<std::uint8_t>{128, 255}));
}

TEST(imageio_pgm, BinaryRasterMayStartWithAWhitespaceByte) {
  // The single separator after maxval is not skipped further: the first sample is 32 (' ').
  const ReadResult result = DecodeImage(Bytes("P5\n2 1\n255\n  "));
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.image.pixels, (std::vector<std::uint8_t>{' ', ' '}));
}

TEST(imageio_pgm, RoundTripThroughFile) {
  const GreyImage image = testing::Pattern(13, 7);
  const auto path = testing::TempFile(".pgm");
  ASSERT_EQ(WritePgm(path, image), "");
  const ReadResult result = ReadImage(path);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.image.width, 13);
  EXPECT_EQ(result.image.height, 7);
  EXPECT_EQ(result.image.pixels, image.pixels);
}

TEST(imageio_pgm, EveryTruncatedPrefixFails) {
  const EncodeResult eight = EncodePgm(testing::Pattern(5, 3));
  ASSERT_TRUE(eight.ok());
  testing::ExpectEveryPrefixFails(eight.bytes);

  // Maxval 4095 takes two bytes per sample, so the 2 by 2 raster is exactly the eight bytes
  // appended below; a comment sits between the size and maxval.
  std::vector<std::uint8_t> sixteen = Bytes("P5\n2 2\n# c\n4095\n");
  for (int i = 0; i < 8; ++i)
    sixteen.push_back(static_cast<std::uint8_t>(i));
  // The whole file must decode, so each failing prefix fails only because it is cut short.
  ASSERT_TRUE(DecodeImage(sixteen).ok());
  testing::ExpectEveryPrefixFails(sixteen);

  // A plain file cut inside its last number still parses; every earlier cut fails.
  const auto plain = Bytes("P2 2 2 255 1 2 3 4");
  for (std::size_t length = 0; length + 1 < plain.size(); ++length) {
    EXPECT_FALSE(DecodeImage(std::vector<std::uint8_t>(plain.begin(), plain.begin() + length)).ok())
        << length;
  }
}

TEST(imageio_pgm, MalformedHeadersAreRefused) {
  const std::string too_wide = "P5\n" + std::to_string(kMaxSide + 1) + " 1\n255\n";
  const std::string too_high = "P2 1 " + std::to_string(kMaxSide + 1) + " 255\n";
  // The cases are: too wide and too high in each header form, zero width, maxval 0 and 65536, a
  // width too large for 32 bits, a negative width, junk after the magic or a number, and a
  // non-numeric plain sample.
  for (const std::string& text : {
           too_wide,
           too_high,
           std::string("P5 0 1 255\n"),
           std::string("P5 1 1 0\n\x01"),
           std::string("P5 1 1 65536\n\x01\x01"),
           std::string("P5 99999999999 1 255\n"),
           std::string("P5 -1 1 255\n"),
           std::string("P5x 1 1 255\n"),
           std::string("P5 1x 1 255\n"),
           std::string("P2 2 1 255 1 x\n"),
       }) {
    const ReadResult result = DecodeImage(Bytes(text));
    EXPECT_FALSE(result.ok()) << text;
    EXPECT_TRUE(result.image.pixels.empty()) << text;
  }
}

TEST(imageio_pgm, SamplesAboveMaxvalReadAsWhite) {
  const ReadResult result = DecodeImage(Bytes("P2 2 1 100 50 300\n"));
  ASSERT_TRUE(result.ok()) << result.error;
  // With maxval 100, 50 × 255 / 100 = 127.5 gives 128, and 300 is held at 255 rather than refused.
  EXPECT_EQ(result.image.pixels, (std::vector<std::uint8_t>{128, 255}));
}

}  // namespace
}  // namespace imageio
