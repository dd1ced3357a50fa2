/*
 * Checks the PNG path of EncodePng, WritePng, DecodeImage and ReadImage. Round trips must keep the
 * size, pixels and ppi. ForeignPng uses libpng's simplified writer to make colour, alpha, palette
 * and 16-bit grey files, which the decoder must reduce to eight-bit grey. PatchIhdr rewrites the
 * header dimensions of a valid file so that size limits, short data and CRC checks can be reached.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <tuple>

#include "image_fixtures.h"
#include "imageio/grey_image.h"

namespace imageio {
namespace {

// A PNG in one of libpng's simplified formats, made by libpng itself.
std::vector<std::uint8_t> ForeignPng(png_uint_32 format, int width, int height,
                                     const std::vector<std::uint8_t>& samples,
                                     const std::vector<std::uint8_t>& colour_map = {}) {
  // The simplified API needs a zeroed png_image with its version set before any call.
  png_image description{};
  description.version = PNG_IMAGE_VERSION;
  description.width = static_cast<png_uint_32>(width);
  description.height = static_cast<png_uint_32>(height);
  description.format = format;
  // Each colour map entry is three bytes: red, green and blue.
  description.colormap_entries = static_cast<png_uint_32>(colour_map.size() / 3);
  png_alloc_size_t size = 0;
  const void* map = colour_map.empty() ? nullptr : colour_map.data();
  // With no buffer, libpng only stores the needed size in `size`. The second call writes into a
  // buffer of that size and sets `size` to what it actually wrote.
  EXPECT_NE(png_image_write_to_memory(&description, nullptr, &size, 0, samples.data(), 0, map), 0);
  std::vector<std::uint8_t> file(size);
  EXPECT_NE(png_image_write_to_memory(&description, file.data(), &size, 0, samples.data(), 0, map),
            0)
      << description.message;
  file.resize(size);
  return file;
}

// Puts new values into the IHDR chunk of `file` and fixes its CRC.
void PatchIhdr(std::vector<std::uint8_t>& file, std::uint32_t width, std::uint32_t height) {
  // Writes `v` high byte first, the order PNG uses for every number.
  auto put32 = [&file](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      file[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put32(16, width);
  put32(20, height);
  // After the 8-byte signature and IHDR's 4-byte length and 4-byte type, the width sits at 16 and
  // the height at 20. The 13 data bytes end at 29, where the CRC starts; it covers the type and
  // data, 4 + 13 = 17 bytes from offset 12.
  put32(29, static_cast<std::uint32_t>(crc32(0, file.data() + 12, 17)));
}

TEST(imageio_png, RoundTripKeepsPixelsAndPpi) {
  // Ppi 0 means no resolution, and it must come back as 0.
  for (const auto& [width, height, ppi] : {std::tuple{1, 1, 0}, std::tuple{3, 2, 500},
                                           std::tuple{17, 5, 1000}, std::tuple{256, 3, 72}}) {
    const GreyImage image = testing::Pattern(width, height, ppi);
    const EncodeResult encoded = EncodePng(image);
    ASSERT_TRUE(encoded.ok()) << encoded.error;
    const ReadResult result = DecodeImage(encoded.bytes);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.image.width, width);
    EXPECT_EQ(result.image.height, height);
    EXPECT_EQ(result.image.ppi, ppi);
    EXPECT_EQ(result.image.pixels, image.pixels);
  }
}

TEST(imageio_png, RoundTripThroughFile) {
  const GreyImage image = testing::Pattern(31, 9, 500);
  const auto path = testing::TempFile(".png");
  ASSERT_EQ(WritePng(path, image), "");
  const ReadResult result = ReadImage(path);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.image.ppi, 500);
  EXPECT_EQ(result.image.pixels, image.pixels);
}

TEST(imageio_png, ColourAlphaPaletteAndSixteenBitBecomeEightBitGrey) {
  // Red, green, blue, white in each form; alpha is dropped, not blended.
  const std::vector<std::uint8_t> expected = {76, 150, 29, 255};
  const ReadResult rgb = DecodeImage(
      ForeignPng(PNG_FORMAT_RGB, 4, 1, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
  ASSERT_TRUE(rgb.ok()) << rgb.error;
  EXPECT_EQ(rgb.image.pixels, expected);

  const ReadResult rgba = DecodeImage(ForeignPng(
      PNG_FORMAT_RGBA, 4, 1, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
  ASSERT_TRUE(rgba.ok()) << rgba.error;
  EXPECT_EQ(rgba.image.pixels, expected);

  const ReadResult palette =
      DecodeImage(ForeignPng(PNG_FORMAT_RGB_COLORMAP, 4, 1, {0, 1, 2, 3},
                             {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
  ASSERT_TRUE(palette.ok()) << palette.error;
  EXPECT_EQ(palette.image.pixels, expected);

  const ReadResult grey_alpha = DecodeImage(ForeignPng(PNG_FORMAT_GA, 2, 1, {10, 0, 200, 128}));
  ASSERT_TRUE(grey_alpha.ok()) << grey_alpha.error;
  // Grey 10 with alpha 0 still reads as 10.
  EXPECT_EQ(grey_alpha.image.pixels, (std::vector<std::uint8_t>{10, 200}));

  // Linear 16-bit grey, stored as is by libpng; samples in machine order.
  const std::vector<std::uint16_t> wide = {0, 0x8000, 0xFFFF};
  std::vector<std::uint8_t> wide_bytes(wide.size() * 2);
  std::memcpy(wide_bytes.data(), wide.data(), wide_bytes.size());
  const std::vector<std::uint8_t> sixteen = ForeignPng(PNG_FORMAT_LINEAR_Y, 3, 1, wide_bytes);
  // IHDR data starts at 16, and after the width and height comes the bit depth at 24. This
  // confirms that libpng kept sixteen bits.
  ASSERT_EQ(sixteen[24], 16);  // bit depth in IHDR
  const ReadResult sixteen_result = DecodeImage(sixteen);
  ASSERT_TRUE(sixteen_result.ok()) << sixteen_result.error;
  EXPECT_EQ(sixteen_result.image.pixels, (std::vector<std::uint8_t>{0, 128, 255}));
}

TEST(imageio_png, EveryTruncatedPrefixFails) {
  const EncodeResult encoded = EncodePng(testing::Pattern(6, 5, 500));
  ASSERT_TRUE(encoded.ok());
  testing::ExpectEveryPrefixFails(encoded.bytes);
}

TEST(imageio_png, OversizedOrCorruptHeaderIsRefused) {
  const std::vector<std::uint8_t> valid = EncodePng(testing::Pattern(4, 4)).bytes;
  for (const auto& [width, height] : {std::pair{kMaxSide + 1, 4}, std::pair{4, kMaxSide + 1},
                                      std::pair{0x7FFFFFFF, 0x7FFFFFFF}, std::pair{0, 4}}) {
    std::vector<std::uint8_t> file = valid;
    PatchIhdr(file, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    const ReadResult result = DecodeImage(file);
    EXPECT_FALSE(result.ok()) << width << " x " << height;
    EXPECT_TRUE(result.image.pixels.empty());
  }
  // A header claiming the largest picture on a file of a few dozen bytes.
  std::vector<std::uint8_t> tiny = valid;
  PatchIhdr(tiny, kMaxSide, kMaxSide);
  // This size passes the limit, so the refusal must come from the data being too short for it.
  EXPECT_NE(DecodeImage(tiny).error.find("too short"), std::string::npos);

  std::vector<std::uint8_t> bad_crc = valid;
  // Byte 29 is the first byte of the IHDR CRC, so one flipped bit breaks the checksum.
  bad_crc[29] ^= 1;
  EXPECT_FALSE(DecodeImage(bad_crc).ok());
  std::vector<std::uint8_t> bad_data = valid;
  bad_data[bad_data.size() - 20] ^= 0xFF;  // inside the image data (zlib stream or its CRC)
  EXPECT_FALSE(DecodeImage(bad_data).ok());
}

}  // namespace
}  // namespace imageio
