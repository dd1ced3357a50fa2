/*
 * Checks the TIFF path of DecodeImage and ReadImage against files that libtiff writes from a
 * TiffFixture. A test sets the fixture's fields, and Write lays the data out as one-row strips or
 * zero-padded square tiles, closes the file and returns its bytes. The cases cover eight-bit grey
 * in strips, tiles, LZW and Deflate, MinIsWhite inversion, sixteen bits in both byte orders, and
 * palette and RGB reduced to grey. They also cover truncated and damaged files, which must leave
 * stderr empty, and a width over kMaxSide.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "image_fixtures.h"
#include "imageio/grey_image.h"

namespace imageio {
namespace {

// How a test TIFF is laid out; written by libtiff itself.
struct TiffFixture {
  // By default this is a 5 by 3 uncompressed eight-bit grey image. `data` must hold width × height
  // × samples × bits / 8 bytes.
  int width = 5;
  int height = 3;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t bits = 8;
  std::uint16_t samples = 1;
  std::uint16_t compression = COMPRESSION_NONE;
  int tile_side = 0;                      // 0: strips of one row each; else square tiles
  const char* mode = "w";                 // "wb": big-endian file
  std::vector<std::uint16_t> colour_map;  // red, then green, then blue, 256 each
  std::vector<std::uint8_t> data;  // rows top first, samples packed, machine order for 16 bits

  // The file is written and closed inside the inner block, so TIFFClose has flushed all of it
  // before it is read back.
  std::vector<std::uint8_t> Write(const std::filesystem::path& path) const {
    struct Closer {
      void operator()(TIFF* t) const { TIFFClose(t); }
    };
    {
      std::unique_ptr<TIFF, Closer> tiff(TIFFOpen(path.c_str(), mode));
      EXPECT_TRUE(tiff);
      // If the open fails, the EXPECT above has already failed the test, and an empty file is
      // returned.
      if (!tiff) return {};
      TIFF* t = tiff.get();
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
      // Both resolutions are 500 per inch, which the tests read back as ppi 500.
      TIFFSetField(t, TIFFTAG_XRESOLUTION, 500.0f);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, 500.0f);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      if (!colour_map.empty()) {
        // libtiff takes the colour map as three separate arrays, one per channel, each of 256
        // entries for eight-bit samples.
        TIFFSetField(t, TIFFTAG_COLORMAP, colour_map.data(), colour_map.data() + 256,
                     colour_map.data() + 512);
      }
      const std::size_t row_bytes = static_cast<std::size_t>(width) * samples * bits / 8;
      if (tile_side == 0) {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
        for (int y = 0; y < height; ++y) {
          std::vector<std::uint8_t> row(
              data.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
              data.begin() + static_cast<std::ptrdiff_t>((y + 1) * row_bytes));
          EXPECT_EQ(TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0), 1);
        }
      } else {
        // TIFF tile sides must be multiples of 16.
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tile_side);
        TIFFSetField(t, TIFFTAG_TILELENGTH, tile_side);
        const std::size_t pixel_bytes = samples * bits / 8u;
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_side) * tile_side *
                                       pixel_bytes);
        // Tiles are visited row by row. For 37 by 21 with side 16 that is 3 across by 2 down, and
        // the last tile in each direction lies only partly inside the image.
        for (int ty = 0; ty < height; ty += tile_side) {
          for (int tx = 0; tx < width; tx += tile_side) {
            // Zeroing the tile means the part beyond the right or bottom edge holds zeros, not the
            // previous tile's bytes.
            std::fill(tile.begin(), tile.end(), 0);
            for (int y = ty; y < std::min(height, ty + tile_side); ++y) {
              for (int x = tx; x < std::min(width, tx + tile_side); ++x) {
                for (std::size_t b = 0; b < pixel_bytes; ++b) {
                  // In both buffers the byte offset is the pixel's index within that buffer times
                  // the bytes per pixel, plus the byte within the pixel.
                  tile[((y - ty) * static_cast<std::size_t>(tile_side) + (x - tx)) * pixel_bytes +
                       b] = data[(y * static_cast<std::size_t>(width) + x) * pixel_bytes + b];
                }
              }
            }
            EXPECT_GT(TIFFWriteTile(t, tile.data(), static_cast<std::uint32_t>(tx),
                                    static_cast<std::uint32_t>(ty), 0, 0),
                      0);
          }
        }
      }
    }
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
};

// Builds an eight-bit, one-sample MinIsBlack fixture of `image`, with every other field left at
// its default.
TiffFixture Grey(const GreyImage& image) {
  TiffFixture tiff;
  tiff.width = image.width;
  tiff.height = image.height;
  tiff.data = image.pixels;
  return tiff;
}

TEST(imageio_tiff, EightBitGreyStripsAndTilesAndCompression) {
  const GreyImage image = testing::Pattern(37, 21);
  TiffFixture strips = Grey(image);
  TiffFixture tiles = Grey(image);
  tiles.tile_side = 16;
  TiffFixture lzw = Grey(image);
  lzw.compression = COMPRESSION_LZW;
  TiffFixture deflate = Grey(image);
  deflate.compression = COMPRESSION_ADOBE_DEFLATE;
  for (const TiffFixture* fixture : {&strips, &tiles, &lzw, &deflate}) {
    const ReadResult result = DecodeImage(fixture->Write(testing::TempFile(".tif")));
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.image.width, 37);
    EXPECT_EQ(result.image.height, 21);
    EXPECT_EQ(result.image.ppi, 500);
    EXPECT_EQ(result.image.pixels, image.pixels);
  }
}

TEST(imageio_tiff, MinIsWhiteIsInverted) {
  const GreyImage image = testing::Pattern(6, 4);
  TiffFixture tiff = Grey(image);
  tiff.photometric = PHOTOMETRIC_MINISWHITE;
  std::vector<std::uint8_t> expected = image.pixels;
  for (std::uint8_t& p : expected)
    p = static_cast<std::uint8_t>(255 - p);
  const auto path = testing::TempFile(".tif");
  tiff.Write(path);
  const ReadResult result = ReadImage(path);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.image.pixels, expected);

  tiff.tile_side = 16;  // the same through libtiff's RGBA conversion
  const ReadResult tiled = DecodeImage(tiff.Write(path));
  ASSERT_TRUE(tiled.ok()) << tiled.error;
  EXPECT_EQ(tiled.image.pixels, expected);
}

TEST(imageio_tiff, SixteenBitPaletteAndRgb) {
  TiffFixture sixteen;
  sixteen.width = 3;
  sixteen.height = 1;
  sixteen.bits = 16;
  const std::uint16_t wide[] = {0, 0x8000, 0xFFFF};
  sixteen.data.resize(sizeof wide);
  std::memcpy(sixteen.data.data(), wide, sizeof wide);
  // "wl" writes a little-endian file and "wb" a big-endian one. libtiff swaps the machine-order
  // samples as needed, so both must read 0, 128 and 255.
  for (const char* mode : {"wl", "wb"}) {
    sixteen.mode = mode;
    const ReadResult sixteen_result = DecodeImage(sixteen.Write(testing::TempFile("16.tif")));
    ASSERT_TRUE(sixteen_result.ok()) << sixteen_result.error;
    EXPECT_EQ(sixteen_result.image.pixels, (std::vector<std::uint8_t>{0, 128, 255})) << mode;
  }

  TiffFixture palette;
  palette.width = 4;
  palette.height = 1;
  palette.photometric = PHOTOMETRIC_PALETTE;
  palette.colour_map.assign(768, 0);
  // Entries are 16-bit, with 0xFFFF as full intensity. Entries 0 to 3 are red, green, blue and
  // white; all the others are black.
  palette.colour_map[0] = 0xFFFF;        // 0: red
  palette.colour_map[256 + 1] = 0xFFFF;  // 1: green
  palette.colour_map[512 + 2] = 0xFFFF;  // 2: blue
  palette.colour_map[3] = palette.colour_map[256 + 3] = palette.colour_map[512 + 3] = 0xFFFF;
  palette.data = {0, 1, 2, 3};
  const ReadResult palette_result = DecodeImage(palette.Write(testing::TempFile("pal.tif")));
  ASSERT_TRUE(palette_result.ok()) << palette_result.error;
  EXPECT_EQ(palette_result.image.pixels, (std::vector<std::uint8_t>{76, 150, 29, 255}));

  TiffFixture rgb;
  rgb.width = 4;
  rgb.height = 1;
  rgb.photometric = PHOTOMETRIC_RGB;
  rgb.samples = 3;
  rgb.data = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  const ReadResult rgb_result = DecodeImage(rgb.Write(testing::TempFile("rgb.tif")));
  ASSERT_TRUE(rgb_result.ok()) << rgb_result.error;
  EXPECT_EQ(rgb_result.image.pixels, (std::vector<std::uint8_t>{76, 150, 29, 255}));
}

TEST(imageio_tiff, TruncatedFilesFailSilently) {
  TiffFixture tiff = Grey(testing::Pattern(9, 4));
  tiff.compression = COMPRESSION_LZW;
  const std::vector<std::uint8_t> file = tiff.Write(testing::TempFile(".tif"));
  ::testing::internal::CaptureStderr();
  testing::ExpectEveryPrefixFails(file);
  // By default libtiff prints its warnings and errors to stderr. The decoder must keep every
  // truncated file from printing anything.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(imageio_tiff, DamagedFilesAreRefusedOrConsistent) {
  TiffFixture strips = Grey(testing::Pattern(7, 3));
  strips.compression = COMPRESSION_LZW;
  TiffFixture tiles = Grey(testing::Pattern(7, 3));
  tiles.tile_side = 16;
  // The tiled fixture is also MinIsWhite, so damage is checked on the tiled, inverted path as
  // well.
  tiles.photometric = PHOTOMETRIC_MINISWHITE;
  ::testing::internal::CaptureStderr();
  testing::ExpectEveryCorruptionIsHandled(strips.Write(testing::TempFile("strips.tif")));
  testing::ExpectEveryCorruptionIsHandled(tiles.Write(testing::TempFile("tiles.tif")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(imageio_tiff, OversizedDimensionsAreRefused) {
  TiffFixture tiff;
  tiff.width = kMaxSide + 1;
  tiff.height = 1;
  tiff.compression = COMPRESSION_ADOBE_DEFLATE;
  // One row of kMaxSide + 1 pixels, all set to 7. The refusal must say that the size is outside
  // the limit.
  tiff.data.assign(static_cast<std::size_t>(tiff.width), 7);
  const ReadResult result = DecodeImage(tiff.Write(testing::TempFile(".tif")));
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.error.find("outside"), std::string::npos) << result.error;
}

}  // namespace
}  // namespace imageio
