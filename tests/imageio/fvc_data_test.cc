/*
 * Reads every .tif in three sample fingerprint folders under DEDAL_DATA_DIR and checks each is
 * 8-bit grey of its set's size with a grey range wider than 64; the test is skipped when the data
 * folder is absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "imageio/grey_image.h"

namespace imageio {
namespace {

TEST(imageio_fvc, SampleSetsReadAsEightBitGreyOfTheirSize) {
  const std::filesystem::path data(DEDAL_DATA_DIR);
  if (!std::filesystem::is_directory(data)) GTEST_SKIP() << "no data folder at " << data;
  struct Set {
    const char* folder;
    int width;
    int height;
  };
  for (const Set& set : {Set{"fvc2002_db1_b", 388, 374}, Set{"fvc2002_db3_b", 300, 300},
                         Set{"fvc_db4_b_synthetic", 288, 384}}) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data / set.folder)) {
      // Other files in the folders are ignored.
      if (entry.path().extension() != ".tif") continue;
      ++files;
      const ReadResult result = ReadImage(entry.path());
      ASSERT_TRUE(result.ok()) << result.error;
      EXPECT_EQ(result.image.width, set.width) << entry.path();
      EXPECT_EQ(result.image.height, set.height) << entry.path();
      ASSERT_EQ(result.image.pixels.size(), static_cast<std::size_t>(set.width) * set.height);
      // A fingerprint has both ridges and valleys.
      const auto [lo, hi] =
          std::minmax_element(result.image.pixels.begin(), result.image.pixels.end());
      EXPECT_GT(*hi - *lo, 64) << entry.path();
    }
    // Each set must hold exactly 80 images.
    EXPECT_EQ(files, 80) << set.folder;
  }
}

}  // namespace
}  // namespace imageio
