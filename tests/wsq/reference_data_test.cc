// Against the reference encoder's and decoder's files in the shared data folder (skipped when
// the folder is absent): our decoder reads their files, our encoder matches their quality and
// size.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "imageio/grey_image.h"
#include "test_pictures.h"
#include "wsq/codec.h"

namespace wsq {
namespace {

namespace fs = std::filesystem;

// Allowed shortfall of our mean PSNR and excess of our mean file size against the reference.
constexpr double kPsnrMarginDb = 0.3;
constexpr double kMaxSizeRatio = 1.05;

const fs::path kData = DEDAL_DATA_DIR;
const fs::path kReference = kData / "wsq-ref";

std::vector<std::uint8_t> Load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Reads the whole file as raw bytes. If the file cannot be opened, the stream yields nothing and
  // the result is an empty vector.
  return {std::istreambuf_iterator<char>(in), {}};
}

// The reference files of one set: name stem (FFF_I_R) -> path.
std::vector<fs::path> ReferenceFiles(const fs::path& set) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(set)) {
    if (entry.path().extension() == ".wsq") files.push_back(entry.path());
  }
  // The directory iterator gives no set order, so the paths are sorted to keep the files and their
  // trace messages in the same order on every run.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<fs::path> ReferenceSets() {
  std::vector<fs::path> sets;
  // A missing data folder gives no sets, and both tests then skip instead of failing.
  if (!fs::is_directory(kReference)) return sets;
  for (const auto& entry : fs::directory_iterator(kReference)) {
    if (entry.is_directory()) sets.push_back(entry.path());
  }
  std::sort(sets.begin(), sets.end());
  return sets;
}

// For every reference file, decodes it with our decoder and compares it, pixel by pixel, with the
// reference decoder's output beside it (same stem, extension .decoded.pgm). The worst absolute
// difference must be at most 1: for example, 120 against 121 passes and 120 against 118 fails.
TEST(wsqReferenceData, DecoderAgreesWithinOneGreyLevel) {
  const auto sets = ReferenceSets();
  if (sets.empty()) GTEST_SKIP() << "no reference WSQ files at " << kReference;
  for (const fs::path& set : sets) {
    for (const fs::path& file : ReferenceFiles(set)) {
      SCOPED_TRACE(file.string());
      const DecodeResult ours = Decode(Load(file));
      ASSERT_TRUE(ours.ok()) << ours.error.message;
      fs::path expected = file;
      expected.replace_extension(".decoded.pgm");
      const imageio::ReadResult theirs = imageio::ReadImage(expected);
      ASSERT_TRUE(theirs.ok()) << theirs.error;
      ASSERT_EQ(ours.picture.width, theirs.image.width);
      ASSERT_EQ(ours.picture.height, theirs.image.height);
      int worst = 0;
      // Width and height were asserted equal just above, so both pictures hold the same number of
      // pixels.
      for (std::size_t i = 0; i < ours.picture.pixels.size(); ++i) {
        worst = std::max(worst, std::abs(ours.picture.pixels[i] - theirs.image.pixels[i]));
      }
      EXPECT_LE(worst, 1);
    }
  }
}

TEST(wsqReferenceData, EncoderMatchesReferenceQualityAndSize) {
  const auto sets = ReferenceSets();
  if (sets.empty()) GTEST_SKIP() << "no reference WSQ files at " << kReference;
  for (const fs::path& set : sets) {
    struct Sums {
      double ourPsnr = 0;
      double theirPsnr = 0;
      double sizeRatio = 0;
      int n = 0;
    };
    // Sums are kept per rate within one set, so a rate's PSNR and size are judged as a mean over
    // that set's images. The keys are strings, so rates are reported in string order.
    std::map<std::string, Sums> byRate;
    for (const fs::path& file : ReferenceFiles(set)) {
      // FFF_I_R.wsq: the original is FFF_I.tif of the same set.
      const std::string stem = file.stem().string();
      // The split is at the last underscore: a stem "105_2_0.75" gives rate "0.75" and original
      // "105_2.tif".
      const std::size_t cut = stem.rfind('_');
      ASSERT_NE(cut, std::string::npos);
      const std::string rate = stem.substr(cut + 1);
      const imageio::ReadResult original =
          imageio::ReadImage(kData / set.filename() / (stem.substr(0, cut) + ".tif"));
      ASSERT_TRUE(original.ok()) << original.error;
      const imageio::GreyImage& img = original.image;
      // The rate text is parsed with std::stof, which throws if the name's last part is not a
      // number.
      const EncodeResult ours = Encode(img.pixels, img.width, img.height, {std::stof(rate), 500});
      ASSERT_TRUE(ours.ok());
      const DecodeResult ourPicture = Decode(ours.bytes);
      fs::path decoded = file;
      decoded.replace_extension(".decoded.pgm");
      const imageio::ReadResult theirPicture = imageio::ReadImage(decoded);
      ASSERT_TRUE(ourPicture.ok() && theirPicture.ok());
      // Nothing between the creation of this entry and the increment below can leave the loop, so
      // every entry has n of at least 1 and the means never divide by zero.
      Sums& s = byRate[rate];
      s.ourPsnr += testing::Psnr(img.pixels, ourPicture.picture.pixels);
      s.theirPsnr += testing::Psnr(img.pixels, theirPicture.image.pixels);
      // The ratio is our size over the reference file's size. For ratios of 1.02 and 1.10 the mean
      // is 1.06, which exceeds kMaxSizeRatio.
      s.sizeRatio +=
          static_cast<double>(ours.bytes.size()) / static_cast<double>(fs::file_size(file));
      ++s.n;
    }
    for (const auto& [rate, s] : byRate) {
      SCOPED_TRACE(set.filename().string() + " at " + rate);
      // With their mean at 38.7 dB and ours at 38.5, the check is 38.5 >= 38.4 and passes.
      EXPECT_GE(s.ourPsnr / s.n, s.theirPsnr / s.n - kPsnrMarginDb);
      EXPECT_LE(s.sizeRatio / s.n, kMaxSizeRatio);
    }
  }
}

}  // namespace
}  // namespace wsq
