// Picture buffers: the BMP layout behind the reply room, refused sizes, the read-back helpers,
// and a sample's picture buffer and screen picture.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "picture.h"
#include "trace_lines.h"

namespace {

// Reads a little-endian 16-bit value. vector::at throws std::out_of_range when at + 1 is past the
// end, so a picture shorter than expected fails the test.
std::uint32_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b.at(at) | (b.at(at + 1) << 8);
}
// Reads the low half first: bytes 36 A0 00 00 at offset 2 give 0x0000A036, the 41014 checked
// below.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return U16(b, at) | (U16(b, at + 2) << 16);
}

// A display image whose every pixel tells its place: row r, column c holds (r * 7 + c) % 251 + 1
// (never 0, so padding stands out).
std::vector<std::uint8_t> Numbered(int width, int height) {
  // The product is taken in size_t, so width * height is never formed in int.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  // Row 0 starts 1, 2, 3 and row 1 starts at 8, since each row adds 7. The modulus keeps every
  // value in 1..251, which fits a byte.
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      pixels[static_cast<std::size_t>(r) * width + c] =
          static_cast<std::uint8_t>((r * 7 + c) % 251 + 1);
  return pixels;
}

TEST(engine_picture, HeadersAndPaletteOf192By208) {
  // 192 is already a multiple of four, so rows need no padding. The BMP is 14 + 40 header bytes,
  // 1024 palette bytes and 192 * 208 = 39936 pixel bytes, 41014 in all.
  const auto picture = MakePicture(Numbered(192, 208), 192, 208);
  ASSERT_EQ(picture.size(), 41020u);  // S + 6
  EXPECT_EQ(U16(picture, 0), 0u);     // room for the reply code
  EXPECT_EQ(U32(picture, 2), 41014u);
  EXPECT_EQ(picture[6], 'B');
  EXPECT_EQ(picture[7], 'M');
  // Offsets are into the whole buffer, so each is the BMP offset plus 6: the file header starts at
  // 6 and the 40-byte info header at 20.
  struct Field {
    std::size_t at;
    int bytes;
    std::uint32_t value;
    const char* name;
  };
  for (const Field& f :
       {Field{8, 4, 41014, "file size"}, Field{12, 2, 0, "reserved"}, Field{14, 2, 0, "reserved"},
        Field{16, 4, 1078, "pixel offset"}, Field{20, 4, 40, "header size"},
        Field{24, 4, 192, "width"}, Field{28, 4, 208, "height"}, Field{32, 2, 1, "planes"},
        Field{34, 2, 8, "bits per pixel"}, Field{36, 4, 0, "compression"},
        Field{40, 4, 192 * 208, "image size"}, Field{44, 4, 0, "x resolution"},
        Field{48, 4, 0, "y resolution"}, Field{52, 4, 0, "colours used"},
        Field{56, 4, 0, "important colours"}}) {
    EXPECT_EQ(f.bytes == 2 ? U16(picture, f.at) : U32(picture, f.at), f.value) << f.name;
  }
  // The palette starts at 6 + 54 = 60. Entry i holds blue, green and red all equal to i, then a
  // zero, so entry 3 reads 0x00030303 and each pixel value is its own grey level.
  for (std::uint32_t i = 0; i < 256; ++i)
    EXPECT_EQ(U32(picture, 60 + 4 * i), i | (i << 8) | (i << 16)) << "palette entry " << i;
}

// stride is the row length rounded up to four bytes: 250 gives 252, 1 gives 4, 7 gives 8, and 192
// stays 192.
TEST(engine_picture, RowsBottomFirstPaddedToFourBytes) {
  struct Case {
    int width, height, stride;
  };
  for (const Case& c : {Case{192, 208, 192}, Case{250, 5, 252}, Case{1, 3, 4}, Case{7, 2, 8}}) {
    const auto display = Numbered(c.width, c.height);
    const auto picture = MakePicture(display, c.width, c.height);
    // s is the BMP length. For 250 by 5 it is 1078 + 252 * 5 = 2338, and the whole buffer is 6
    // bytes more.
    const std::size_t s = 1078 + static_cast<std::size_t>(c.stride) * c.height;
    ASSERT_EQ(picture.size(), s + 6) << c.width;
    EXPECT_EQ(U32(picture, 2), s) << c.width;
    // The image-size field counts padded rows, 1260 in that case, not width * height.
    EXPECT_EQ(U32(picture, 40), static_cast<std::uint32_t>(c.stride * c.height)) << c.width;
    // File row k (from offset 1084) is display row height - 1 - k, then zero padding.
    for (int k = 0; k < c.height; ++k) {
      // 1084 is the 6-byte prefix plus the 1078-byte pixel offset.
      const auto row = picture.begin() + 1084 + static_cast<std::ptrdiff_t>(k) * c.stride;
      const auto shown = display.begin() + static_cast<std::ptrdiff_t>(c.height - 1 - k) * c.width;
      EXPECT_TRUE(std::equal(shown, shown + c.width, row)) << c.width << " file row " << k;
      // Numbered never writes 0, so any pixel copied past the row's width would make this fail.
      EXPECT_TRUE(std::all_of(row + c.width, row + c.stride, [](std::uint8_t b) { return b == 0; }))
          << c.width << " padding of file row " << k;
    }
  }
}

// Every refused case returns an empty vector: a side that is zero, negative or above 2048, or
// fewer pixels than width * height.
TEST(engine_picture, SizesOutsideTheLimitsAreRefused) {
  struct Case {
    int width, height;
    std::size_t pixels;
    const char* fault;
  };
  for (const Case& c :
       {Case{0, 10, 100, "width 0"}, Case{10, 0, 100, "height 0"},
        Case{-4, 10, 100, "negative width"}, Case{10, -1, 100, "negative height"},
        Case{2049, 1, 4096, "width past the limit"}, Case{1, 2049, 4096, "height past the limit"},
        Case{10, 10, 99, "one pixel short"}, Case{10, 10, 0, "no pixels"}}) {
    // All but the last two cases carry enough pixels, so the side alone causes the refusal; the
    // pixel value 9 does not matter.
    const std::vector<std::uint8_t> pixels(c.pixels, 9);
    EXPECT_TRUE(MakePicture(pixels, c.width, c.height).empty()) << c.fault;
  }
  // 2048 on both sides is accepted. It is a multiple of four, so the pixel bytes are exactly 2048
  // * 2048.
  const std::vector<std::uint8_t> largest(2048u * 2048u, 9);
  EXPECT_EQ(MakePicture(largest, 2048, 2048).size(), 6u + 1078u + 2048u * 2048u);
}

TEST(engine_picture, ReadBackOnlyWhatTheBufferHolds) {
  const auto picture = MakePicture(Numbered(250, 4), 250, 4);
  // The BMP is a view into the same buffer, starting after the prefix. For 250 by 4 it is 1078 +
  // 252 * 4 = 2086 bytes.
  const auto bmp = PictureBmp(picture);
  EXPECT_EQ(bmp.data(), picture.data() + 6);
  EXPECT_EQ(bmp.size(), 1078u + 252u * 4u);
  EXPECT_EQ(PictureSize(picture), bmp.size());

  const std::span<const std::uint8_t> whole(picture);
  // With one byte cut, S is one larger than what follows the prefix, so neither helper reports a
  // short BMP.
  EXPECT_TRUE(PictureBmp(whole.first(picture.size() - 1)).empty());  // S runs past the end
  EXPECT_EQ(PictureSize(whole.first(picture.size() - 1)), 0u);
  EXPECT_TRUE(PictureBmp(whole.first(5)).empty());
  EXPECT_TRUE(PictureBmp({}).empty());
  std::vector<std::uint8_t> huge = picture;
  // Byte 5 is the top byte of S, so S becomes at least 0xFF000000. That is far past the buffer,
  // and the view must come back empty.
  huge[5] = 0xFF;  // S near 4 GiB
  EXPECT_TRUE(PictureBmp(huge).empty());
}

// A sample's pictures, through the real display image.
class enginePictures : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DRIVER();
    // gtest builds a new fixture for each test, so each test gets its own sample.
    sample_ = enginetest::SyntheticSample(5);
  }
  std::vector<std::uint8_t> Display(int width, int height) {
    std::vector<std::uint8_t> pixels;
    EXPECT_EQ(Driver().GetImage(sample_->Data.get(), width, height, pixels), 0);
    return pixels;
  }
  std::unique_ptr<CSample> sample_;
};

TEST_F(enginePictures, BitmapIsThePictureOfTheDisplayImage) {
  TraceCapture trace;
  const auto picture = sample_->GetBitmap(250, 208);
  // The lines are read before Display runs below. Display calls GetImage again, so reading later
  // would add a second GetImage line.
  const auto lines = trace.Lines();
  EXPECT_EQ(picture, MakePicture(Display(250, 208), 250, 208));
  char getImage[96];
  std::snprintf(getImage, sizeof getImage, "[CDriver.GetImage] Blob=%.08X, w=250, h=208",
                TraceId(sample_->Data.get()));
  char data[64];
  // The match stops at "p=" because the picture's address varies. Exactly one such line with erc=0
  // is expected.
  std::snprintf(data, sizeof data,
                "[CSample.GetBitmap] erc=0, Data=%.08X, p=", TraceId(sample_->Data.get()));
  EXPECT_TRUE(enginetest::HasInOrder(lines, {getImage}));
  EXPECT_EQ(enginetest::CountStarting(lines, data), 1);
}

TEST_F(enginePictures, NoBitmapWithoutDataOrAtARefusedSize) {
  CSample empty;
  TraceCapture trace;
  // A sample without Data gives an empty picture and traces FP_E_INVALID_ARGUMENT with both ids
  // zero.
  EXPECT_TRUE(empty.GetBitmap(192, 208).empty());
  const auto lines = trace.Lines();
  char want[80];
  std::snprintf(want, sizeof want, "[CSample.GetBitmap] erc=%d, Data=00000000, p=00000000",
                FP_E_INVALID_ARGUMENT);
  EXPECT_TRUE(enginetest::HasInOrder(lines, {want}));
  // The display image exists at 2049 wide, the picture does not.
  EXPECT_TRUE(sample_->GetBitmap(kMaxPictureSide + 1, 10).empty());
  EXPECT_TRUE(sample_->GetBitmap(0, 10).empty());
}

TEST_F(enginePictures, ScreenPictureHoldsTheDisplayImage) {
  TraceCapture trace;
  // The trace is read straight after GetHBitmap, before Display adds its own lines.
  const QImage bitmap = sample_->GetHBitmap(250, 120);
  const auto lines = trace.Lines();
  ASSERT_FALSE(bitmap.isNull());
  EXPECT_EQ(bitmap.width(), 250);
  EXPECT_EQ(bitmap.height(), 120);
  // Indexed8 with the same 256-entry grey ramp as the BMP palette.
  ASSERT_EQ(bitmap.format(), QImage::Format_Indexed8);
  ASSERT_EQ(bitmap.colorCount(), 256);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(bitmap.color(i), qRgb(i, i, i)) << i;
  const auto display = Display(250, 120);
  for (int y = 0; y < 120; ++y) {
    // QImage pads each scan line to 32 bits, which is 252 bytes for width 250, so rows are
    // compared one at a time. Unlike the BMP, row y here is display row y, with the top row first.
    const std::uint8_t* line = bitmap.constScanLine(y);
    EXPECT_TRUE(std::equal(line, line + 250, display.begin() + y * 250)) << "row " << y;
  }
  char first[80];
  std::snprintf(first, sizeof first, "[Sample.GetHBitmap] Data=%.08X, pData=%.08X",
                TraceId(sample_->Data.get()), TraceId(sample_->Data->Data()));
  // 000000FA and 00000078 are the requested 250 and 120 in hex.
  EXPECT_TRUE(enginetest::HasInOrder(lines, {first, "-->Width=000000FA", "-->z=00000078"}));
  char hbm[48];
  std::snprintf(hbm, sizeof hbm, "[GetHBitmap] hBM=%.08X", TraceId(bitmap.constBits()));
  EXPECT_TRUE(enginetest::HasInOrder(lines, {"-->z=00000078", hbm}));
  EXPECT_EQ(enginetest::CountStarting(lines, "[CSample.GetHBitmap] erc=0, Data="), 1);
  EXPECT_EQ(enginetest::CountStarting(lines, "[CSample.GetHBitmap] erc="), 2);  // and the bitmap's
}

TEST_F(enginePictures, NoScreenPictureWithoutData) {
  CSample empty;
  TraceCapture trace;
  EXPECT_TRUE(empty.GetHBitmap(192, 208).isNull());
  const auto lines = trace.Lines();
  char want[80];
  std::snprintf(want, sizeof want, "[CSample.GetHBitmap] erc=%d, Data=00000000, pBits=00000000",
                FP_E_INVALID_ARGUMENT);
  EXPECT_TRUE(
      enginetest::HasInOrder(lines, {"[Sample.GetHBitmap] Data=00000000, pData=00000000", want}));
  // With no Width line traced, the call ends before it reaches the size step.
  EXPECT_EQ(enginetest::CountStarting(lines, "-->Width="), 0);
}

}  // namespace
