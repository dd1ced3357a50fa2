/*
 * Checks BMP encoding and decoding through imageio: round trips at widths that need row padding,
 * and files laid out by hand with BmpFixture at 1, 4, 8, 24 and 32 bits, bottom-up and top-down,
 * with and without colour masks. BmpFixture writes a file header, an info header padded to
 * header_bytes, optional masks, a palette and raw rows, all little-endian. Tests change one field
 * of a decodable base and expect refusal, and truncated prefixes and unsupported header sizes must
 * fail too.
 */
#include <gtest/gtest.h>

#include <climits>

#include "image_fixtures.h"
#include "imageio/grey_image.h"

namespace imageio {
namespace {

// Builds a BMP file byte by byte, the way a foreign writer would lay it out.
struct BmpFixture {
  // 40 is the BITMAPINFOHEADER size; 124 selects the V5 layout, in which the masks sit inside the
  // header.
  int header_bytes = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: rows top first
  std::uint16_t bits = 8;
  std::uint32_t compression = 0;
  std::int32_t pixels_per_metre = 0;
  std::uint32_t colours_used = 0;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  std::vector<std::uint32_t> masks;    // red, green, blue when compression is 3
  std::vector<std::uint8_t> rows;      // stored rows, padding included

  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> out;
    auto put16 = [&out](std::uint32_t v) {
      for (int i = 0; i < 2; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put32 = [&out](std::uint32_t v) {
      for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // After a 40-byte header the masks push the pixel offset 12 bytes later; with a longer header
    // they are written at byte 54 inside it and the padding loop fills the rest.
    const bool masks_after_header = header_bytes == 40 && !masks.empty();
    // For 8 bits with a full palette: 14 + 40 + 4 × 256 = 1078.
    const std::size_t offset = 14 + static_cast<std::size_t>(header_bytes) +
                               (masks_after_header ? 12 : 0) + 4 * palette.size();
    out.push_back('B');
    out.push_back('M');
    // File size field: pixel offset plus stored row bytes.
    put32(static_cast<std::uint32_t>(offset + rows.size()));
    put32(0);
    put32(static_cast<std::uint32_t>(offset));
    put32(static_cast<std::uint32_t>(header_bytes));
    put32(static_cast<std::uint32_t>(width));
    put32(static_cast<std::uint32_t>(height));
    // Plane count, always 1 in BMP.
    put16(1);
    put16(bits);
    put32(compression);
    // Image size field counts stored row bytes, padding included.
    put32(static_cast<std::uint32_t>(rows.size()));
    put32(static_cast<std::uint32_t>(pixels_per_metre));
    put32(static_cast<std::uint32_t>(pixels_per_metre));
    put32(colours_used);
    // Important colours field, left at 0.
    put32(0);
    for (std::uint32_t mask : masks)
      put32(mask);
    while (out.size() < 14 + static_cast<std::size_t>(header_bytes))
      out.push_back(0);
    for (std::uint32_t colour : palette)
      put32(colour);
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
  }
};

TEST(imageio_bmp, RoundTripOddWidthsKeepsPixelsAndPpi) {
  for (int width : {1, 2, 3, 5, 6, 7, 8, 13}) {
    const GreyImage image = testing::Pattern(width, 3, 500);
    const EncodeResult encoded = EncodeBmp(image);
    ASSERT_TRUE(encoded.ok()) << encoded.error;
    // Rows pad to a multiple of four bytes: width 5 gives 8, width 13 gives 16.
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 3) / 4 * 4;
    // 1078 is the 14-byte file header, 40-byte info header and 256 four-byte palette entries.
    ASSERT_EQ(encoded.bytes.size(), 1078 + 3 * row_bytes) << width;
    // Bottom row first, right after the 256-entry grey palette.
    EXPECT_EQ(encoded.bytes[1078], image.at(0, 2)) << width;
    // Palette entry 200 starts at 14 + 40 + 800; its first, blue byte is 200, as in a grey ramp.
    EXPECT_EQ(encoded.bytes[14 + 40 + 4 * 200], 200);
    // Offset 38 is the horizontal resolution field; 500 ppi is 500 / 0.0254, about 19685 pixels
    // per metre, which fits in two bytes.
    EXPECT_EQ(encoded.bytes[38] | encoded.bytes[39] << 8, 19685);  // 500 ppi, pixels per metre

    const ReadResult result = DecodeImage(encoded.bytes);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.image.width, width);
    EXPECT_EQ(result.image.height, 3);
    EXPECT_EQ(result.image.ppi, 500);
    EXPECT_EQ(result.image.pixels, image.pixels) << width;
  }
}

TEST(imageio_bmp, RoundTripThroughFileWithoutPpi) {
  const GreyImage image = testing::Pattern(9, 4);
  const auto path = testing::TempFile(".bmp");
  ASSERT_EQ(WriteBmp(path, image), "");
  const ReadResult result = ReadImage(path);
  ASSERT_TRUE(result.ok()) << result.error;
  // A picture without ppi writes zero resolution, read back as 0.
  EXPECT_EQ(result.image.ppi, 0);
  EXPECT_EQ(result.image.pixels, image.pixels);
}

TEST(imageio_bmp, OneBitPaletteRowsBottomFirst) {
  BmpFixture bmp;
  bmp.bits = 1;
  bmp.width = 10;
  bmp.height = 2;
  bmp.palette = {0x000000, 0xFFFFFF};
  // Bottom row 1010101010, top row 1100000011; two bytes of bits, two of padding each.
  bmp.rows = {0xAA, 0x80, 0, 0, 0xC0, 0xC0, 0, 0};
  const ReadResult result = DecodeImage(bmp.Build());
  ASSERT_TRUE(result.ok()) << result.error;
  // Output is top row first: 1100000011 becomes the first ten pixels, bit 1 giving palette white
  // 255.
  const std::vector<std::uint8_t> expected = {255, 255, 0,   0, 0,   0, 0,   0, 255, 255,
                                              255, 0,   255, 0, 255, 0, 255, 0, 255, 0};
  EXPECT_EQ(result.image.pixels, expected);
}

TEST(imageio_bmp, FourBitColourPaletteBecomesLuma) {
  BmpFixture bmp;
  bmp.bits = 4;
  bmp.width = 3;
  bmp.height = 1;
  bmp.colours_used = 3;
  bmp.palette = {0xFF0000, 0x00FF00, 0x0000FF};
  // High nibble first, so indices 0, 1, 2 give red, green, blue; luma weights near 0.299, 0.587
  // and 0.114 of 255 give 76, 150 and 29.
  bmp.rows = {0x01, 0x20, 0, 0};
  const ReadResult result = DecodeImage(bmp.Build());
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.image.pixels, (std::vector<std::uint8_t>{76, 150, 29}));
}

TEST(imageio_bmp, TwentyFourBitsPaddedRows) {
  BmpFixture bmp;
  bmp.bits = 24;
  bmp.width = 3;
  bmp.height = 2;
  // 19685 pixels per metre reads back as 500 ppi.
  bmp.pixels_per_metre = 19685;
  bmp.rows = {// bottom row: blue, green, red (BGR order), then 3 padding bytes
              0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0,
              // top row: white, black, mid grey
              0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0x80, 0x80, 0, 0, 0};
  const ReadResult result = DecodeImage(bmp.Build());
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.image.ppi, 500);
  // Top row comes out first; the bottom row's blue, green and red give 29, 150 and 76, and 0x80 is
  // 128.
  EXPECT_EQ(result.image.pixels, (std::vector<std::uint8_t>{255, 0, 128, 29, 150, 76}));
}

TEST(imageio_bmp, TopDownRowsWithNegativeHeight) {
  BmpFixture bmp;
  bmp.width = 2;
  // A negative height stores the top row first, so rows come out in file order.
  bmp.height = -2;
  for (int i = 0; i < 256; ++i)
    bmp.palette.push_back(static_cast<std::uint32_t>(i) * 0x010101);
  bmp.rows = {10, 20, 0, 0, 30, 40, 0, 0};
  const ReadResult result = DecodeImage(bmp.Build());
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.image.pixels, (std::vector<std::uint8_t>{10, 20, 30, 40}));
}

TEST(imageio_bmp, ThirtyTwoBitsWithV5HeaderAndMasks) {
  BmpFixture bmp;
  bmp.header_bytes = 124;
  bmp.bits = 32;
  bmp.compression = 3;
  bmp.width = 2;
  bmp.height = 1;
  // Red in the low byte, blue in the third: the reverse of the usual order.
  bmp.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
  // Four bytes a pixel, the fourth outside every mask: red 255 gives 76, blue 255 gives 29.
  bmp.rows = {0xFF, 0, 0, 0x11, 0, 0, 0xFF, 0x22};
  const ReadResult result = DecodeImage(bmp.Build());
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.image.pixels, (std::vector<std::uint8_t>{76, 29}));

  // The same masks placed after a 40-byte header must decode alike.
  BmpFixture masks_after_header = bmp;
  masks_after_header.header_bytes = 40;
  const ReadResult after = DecodeImage(masks_after_header.Build());
  ASSERT_TRUE(after.ok()) << after.error;
  EXPECT_EQ(after.image.pixels, (std::vector<std::uint8_t>{76, 29}));

  // Without masks blue is the low byte, so the same bytes read as blue then red, 29 and 76.
  BmpFixture plain = bmp;
  plain.header_bytes = 40;
  plain.compression = 0;
  plain.masks.clear();
  const ReadResult usual = DecodeImage(plain.Build());
  ASSERT_TRUE(usual.ok()) << usual.error;
  EXPECT_EQ(usual.image.pixels, (std::vector<std::uint8_t>{29, 76}));
}

TEST(imageio_bmp, EveryTruncatedPrefixFails) {
  const EncodeResult encoded = EncodeBmp(testing::Pattern(5, 3, 500));
  ASSERT_TRUE(encoded.ok());
  testing::ExpectEveryPrefixFails(encoded.bytes);
}

TEST(imageio_bmp, MalformedHeadersAreRefused) {
  struct Case {
    const char* fault;
    void (*change)(BmpFixture&);
  };
  const Case cases[] = {
      {"width above the limit", [](BmpFixture& b) { b.width = kMaxSide + 1; }},
      {"height above the limit", [](BmpFixture& b) { b.height = kMaxSide + 1; }},
      {"top-down height above the limit", [](BmpFixture& b) { b.height = -(kMaxSide + 1); }},
      {"most negative height", [](BmpFixture& b) { b.height = INT32_MIN; }},
      {"zero width", [](BmpFixture& b) { b.width = 0; }},
      {"negative width", [](BmpFixture& b) { b.width = -4; }},
      {"RLE8", [](BmpFixture& b) { b.compression = 1; }},
      {"16 bits", [](BmpFixture& b) { b.bits = 16; }},
      {"palette larger than the depth allows", [](BmpFixture& b) { b.colours_used = 257; }},
      {"palette missing", [](BmpFixture& b) { b.colours_used = 200; }},
      {"pixel rows missing", [](BmpFixture& b) { b.height = 3; }},
  };
  for (const Case& c : cases) {
    BmpFixture bmp;
    bmp.width = 2;
    bmp.height = 2;
    bmp.colours_used = 2;
    bmp.palette = {0, 0xFFFFFF};
    // Each row is two index bytes and two padding bytes.
    bmp.rows = {0, 1, 0, 0, 1, 0, 0, 0};
    // The base must decode, so each failure below comes from its single change.
    ASSERT_TRUE(DecodeImage(bmp.Build()).ok());
    c.change(bmp);
    const ReadResult result = DecodeImage(bmp.Build());
    EXPECT_FALSE(result.ok()) << c.fault;
    EXPECT_TRUE(result.image.pixels.empty()) << c.fault;
  }
  // Header sizes other than BITMAPINFOHEADER and its extensions (OS/2 core, nonsense).
  for (std::uint8_t size_high_byte : {0, 1}) {
    std::vector<std::uint8_t> file = EncodeBmp(testing::Pattern(2, 2)).bytes;
    // Offset 14 holds the info header size, low byte first: 12, or 268 with high byte 1.
    file[14] = 12;
    file[15] = size_high_byte;
    EXPECT_FALSE(DecodeImage(file).ok());
  }
  BmpFixture rle;
  rle.compression = 1;
  rle.palette = {0, 0xFFFFFF};
  rle.rows = {0, 0, 0, 0};
  // The RLE refusal must name RLE in its message.
  EXPECT_NE(DecodeImage(rle.Build()).error.find("RLE"), std::string::npos);
}

}  // namespace
}  // namespace imageio
