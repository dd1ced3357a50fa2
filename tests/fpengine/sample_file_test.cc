// Samples made from image files of the public sets' formats.

#include <gtest/gtest.h>
#include <imageio/grey_image.h>

#include <filesystem>
#include <string>

#include "fpengine/sample_file.h"
#include "fpengine/sample_format.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary directory, named from the run's random seed and the test's
// name, plus a 96 x 80 grey picture to write in each format.
class fpengine_sample_file : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("fpengine_sample_file_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    image_.width = 96;
    image_.height = 80;
    image_.pixels.resize(96 * 80);
    for (std::size_t i = 0; i < image_.pixels.size(); ++i) {
      // i * 13 % 251 gives values 0..250 that change from pixel to pixel, so any reordering of
      // rows or bytes shows in the comparison.
      image_.pixels[i] = static_cast<std::uint8_t>(i * 13 % 251);
    }
  }
  // Removes the directory and every file a test wrote there.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  imageio::GreyImage image_;
};

TEST_F(fpengine_sample_file, EveryWriterFormatReadsBack) {
  for (const std::string ext : {".png", ".pgm", ".bmp"}) {
    const fs::path file = dir_ / ("print" + ext);
    ASSERT_EQ(imageio::WriteImage(file, image_), "") << ext;
    // A resolution of 0 leaves the choice to the file or to kDefaultFilePpi.
    const auto s = fpengine::SampleFromImageFile(file, 0);
    ASSERT_TRUE(s.ok()) << ext << ": " << s.error;
    const auto view = fpsample::ParseSample(s.sample);
    ASSERT_TRUE(view) << ext;
    EXPECT_EQ(view->header.width, 96) << ext;
    EXPECT_EQ(view->header.height, 80) << ext;
    EXPECT_EQ(view->header.ppi, fpengine::kDefaultFilePpi) << ext;  // no resolution recorded
    EXPECT_TRUE(std::equal(view->pixels.begin(), view->pixels.end(), image_.pixels.begin())) << ext;
  }
}

// With 0 from the caller, a 72 ppi file header falls back to kDefaultFilePpi while a 600 ppi one
// is kept; a caller's value (569) overrides the file either way.
TEST_F(fpengine_sample_file, ResolutionFromCallerOrPlausibleFile) {
  const fs::path file = dir_ / "print.png";
  image_.ppi = 72;  // as the public sets' headers wrongly state
  ASSERT_EQ(imageio::WritePng(file, image_), "");
  EXPECT_EQ(fpsample::ParseSample(fpengine::SampleFromImageFile(file, 0).sample)->header.ppi,
            fpengine::kDefaultFilePpi);
  EXPECT_EQ(fpsample::ParseSample(fpengine::SampleFromImageFile(file, 569).sample)->header.ppi,
            569);
  image_.ppi = 600;
  ASSERT_EQ(imageio::WritePng(file, image_), "");
  EXPECT_EQ(fpsample::ParseSample(fpengine::SampleFromImageFile(file, 0).sample)->header.ppi, 600);
}

// Both a path that does not exist and a .png name holding plain text must fail.
TEST_F(fpengine_sample_file, UnreadableFilesFail) {
  EXPECT_FALSE(fpengine::SampleFromImageFile(dir_ / "missing.png").ok());
  const fs::path junk = dir_ / "junk.png";
  {
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a picture", f);
    std::fclose(f);
  }
  const auto s = fpengine::SampleFromImageFile(junk);
  EXPECT_FALSE(s.ok());
  // A failed read carries no sample bytes.
  EXPECT_TRUE(s.sample.empty());
}

}  // namespace
