/*
 * Checks the format-neutral layer of imageio: DecodeImage refusing empty, unknown and unsupported
 * inputs, each encoder's output surviving single-byte damage, ReadImage failing on missing paths
 * and folders, WriteImage choosing a format from the extension regardless of case, and every
 * encoder and writer refusing inconsistent images.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "image_fixtures.h"
#include "imageio/grey_image.h"

namespace imageio {
namespace {

using testing::Bytes;

TEST(imageio_dispatch, UnknownEmptyAndUnsupportedKindsAreRefused) {
  // Includes a GIF signature, a P6 colour Netpbm file, and a lone P with no digit.
  for (const std::string& text : {std::string(), std::string("x"), std::string("GIF89a"),
                                  std::string("P6\n1 1\n255\nabc"), std::string("P")}) {
    const ReadResult result = DecodeImage(Bytes(text));
    EXPECT_FALSE(result.ok()) << text;
    EXPECT_FALSE(result.error.empty());
  }
}

TEST(imageio_dispatch, DamagedFilesAreRefusedOrConsistent) {
  const GreyImage image = testing::Pattern(7, 3, 500);
  testing::ExpectEveryCorruptionIsHandled(EncodePng(image).bytes);
  testing::ExpectEveryCorruptionIsHandled(EncodePgm(image).bytes);
  testing::ExpectEveryCorruptionIsHandled(EncodeBmp(image).bytes);
  // ASCII P2 with a comment and maxval 300, so samples above 255 are part of the undamaged base.
  testing::ExpectEveryCorruptionIsHandled(Bytes("P2\n# c\n3 2\n300\n0 1 2\n300 299 298\n"));
}

TEST(imageio_dispatch, ReadImageReportsMissingFilesAndFolders) {
  const ReadResult missing = ReadImage(testing::TempFile("-does-not-exist.png"));
  EXPECT_FALSE(missing.ok());
  // TempDir names a folder, which ReadImage must refuse.
  EXPECT_FALSE(ReadImage(::testing::TempDir()).ok());
}

TEST(imageio_dispatch, WriteImageChoosesByExtension) {
  const GreyImage image = testing::Pattern(3, 2, 500);
  for (const char* extension : {".PNG", ".pgm", ".Bmp"}) {
    const auto path = testing::TempFile(extension);
    ASSERT_EQ(WriteImage(path, image), "") << extension;
    const ReadResult result = ReadImage(path);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.image.pixels, image.pixels) << extension;
  }
  // The .Bmp file from the loop starts with B, showing the extension picked BMP.
  std::ifstream written(testing::TempFile(".Bmp"), std::ios::binary);
  EXPECT_EQ(written.get(), 'B');
  EXPECT_NE(WriteImage(testing::TempFile(".tif"), image), "");
  // A name with no extension is refused.
  EXPECT_NE(WriteImage(testing::TempFile(""), image), "");
}

TEST(imageio_dispatch, WritersRefuseInconsistentImages) {
  GreyImage zero_width = testing::Pattern(1, 1);
  zero_width.width = 0;
  GreyImage too_wide = testing::Pattern(1, 1);
  too_wide.width = kMaxSide + 1;
  GreyImage short_pixels = testing::Pattern(4, 4);
  short_pixels.pixels.pop_back();
  // Each flaw must be refused by every encoder and by the PNG file writer.
  for (const GreyImage* image : {&zero_width, &too_wide, &short_pixels}) {
    EXPECT_FALSE(EncodePng(*image).ok());
    EXPECT_FALSE(EncodePgm(*image).ok());
    EXPECT_FALSE(EncodeBmp(*image).ok());
    EXPECT_NE(WritePng(testing::TempFile(".png"), *image), "");
  }
  // A missing parent folder makes the write return a message.
  EXPECT_NE(WritePgm(::testing::TempDir() + "/no-such-folder/x.pgm", testing::Pattern(1, 1)), "");
}

}  // namespace
}  // namespace imageio
