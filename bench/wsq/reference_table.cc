// Per data set: our encoder's quality (PSNR of the decoded picture against the original) and
// size against the reference encoder's files in wsq-ref, our decoder's agreement with the
// reference decoder, and our figures over every picture of each set.
//   wsq_reference_table [DATA_DIR]

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imageio/grey_image.h"
#include "test_pictures.h"
#include "wsq/codec.h"

namespace {

namespace fs = std::filesystem;

// Running sums for one encoder over the pictures of one set at one rate. psnrMin starts high so
// that the first Add replaces it.
struct Stats {
  double psnrSum = 0;
  double psnrMin = 1e9;
  double ratioSum = 0;  // compression ratios are averaged picture by picture
  int n = 0;
  void Add(double psnr, double pictureBytes, double fileBytes) {
    psnrSum += psnr;
    psnrMin = std::min(psnrMin, psnr);
    // For a 388 x 374 picture (145112 bytes) stored in a 9000-byte file, this adds about 16.1.
    ratioSum += pictureBytes / fileBytes;
    ++n;
  }
  // Both averages give 0 when there are no pictures, rather than dividing by zero.
  double Mean() const { return n ? psnrSum / n : 0; }
  double Ratio() const { return n ? ratioSum / n : 0; }
};

// Reads the whole file as bytes.
std::vector<std::uint8_t> Load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Ours at `rate` on one picture.
bool EncodeOne(const imageio::GreyImage& img, float rate, Stats& stats, std::size_t* size) {
  // Encodes the picture, decodes our own output and scores the decoded picture against the
  // original. A failure at either step returns false and leaves stats untouched. The ratio is the
  // raw pixel count over the encoded size.
  const wsq::EncodeResult e = wsq::Encode(img.pixels, img.width, img.height, {rate, 500});
  if (!e.ok()) return false;
  const wsq::DecodeResult d = wsq::Decode(e.bytes);
  if (!d.ok()) return false;
  stats.Add(wsq::testing::Psnr(img.pixels, d.picture.pixels),
            static_cast<double>(img.pixels.size()), static_cast<double>(e.bytes.size()));
  // The size is reported only to callers that ask for it.
  if (size) *size = e.bytes.size();
  return true;
}

// Reference files sit in wsq-ref/<set> as <picture>_<rate>.wsq, each beside a
// <picture>_<rate>.decoded.pgm holding the reference decoder's output. Each rate gets its own
// printed row.
void CompareWithReference(const fs::path& data, const std::string& set) {
  const fs::path refDir = data / "wsq-ref" / set;
  if (!fs::is_directory(refDir)) {
    std::printf("%-20s no reference files\n", set.c_str());
    return;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(refDir)) {
    if (e.path().extension() == ".wsq") files.push_back(e.path());
  }
  // The files are sorted so they are processed in a fixed order.
  std::sort(files.begin(), files.end());
  for (const char* rate : {"0.75", "2.25"}) {
    Stats ours;
    Stats theirs;
    double sizeRatioSum = 0;
    int worstDiff = 0;
    long differing = 0;
    long decodedPixels = 0;
    for (const fs::path& file : files) {
      const std::string stem = file.stem().string();
      // The rate follows the last underscore: 101_1_0.75 gives rate 0.75 and the original
      // data/<set>/101_1.tif. A stem with no underscore is compared whole, and so it is skipped.
      const std::size_t cut = stem.rfind('_');
      if (stem.substr(cut + 1) != rate) continue;
      const imageio::ReadResult orig =
          imageio::ReadImage(data / set / (stem.substr(0, cut) + ".tif"));
      fs::path decodedPath = file;
      decodedPath.replace_extension(".decoded.pgm");
      const imageio::ReadResult refDecoded = imageio::ReadImage(decodedPath);
      const std::vector<std::uint8_t> refFile = Load(file);
      const wsq::DecodeResult ourDecoding = wsq::Decode(refFile);
      // A file whose original, reference decoding or our decoding is missing or unreadable is
      // reported and left out of every figure.
      if (!orig.ok() || !refDecoded.ok() || !ourDecoding.ok()) {
        std::printf("%s: cannot read or decode\n", file.c_str());
        continue;
      }
      // Compares, pixel by pixel, our decoding of the reference file with the reference decoder's
      // output. It keeps the largest absolute difference and counts how many pixels differ at all.
      for (std::size_t i = 0; i < ourDecoding.picture.pixels.size(); ++i) {
        const int d = std::abs(ourDecoding.picture.pixels[i] - refDecoded.image.pixels[i]);
        worstDiff = std::max(worstDiff, d);
        differing += d != 0;
      }
      decodedPixels += static_cast<long>(ourDecoding.picture.pixels.size());
      // The reference encoder's quality is its decoder's output scored against the original, and
      // its ratio uses the reference file's size.
      theirs.Add(wsq::testing::Psnr(orig.image.pixels, refDecoded.image.pixels),
                 static_cast<double>(orig.image.pixels.size()),
                 static_cast<double>(refFile.size()));
      std::size_t ourSize = 0;
      if (EncodeOne(orig.image, std::stof(rate), ours, &ourSize)) {
        // This is added only when our encode succeeds, which is also when ours.n grows, so the
        // mean below divides matching totals.
        sizeRatioSum += static_cast<double>(ourSize) / static_cast<double>(refFile.size());
      }
    }
    // A rate with no successful encode prints nothing, which also keeps the divisions by ours.n
    // away from zero.
    if (ours.n == 0) continue;
    std::printf(
        "%-20s %s  ours %6.2f dB (min %5.2f) %5.1f:1 | reference %6.2f dB (min %5.2f) %5.1f:1 | "
        "size ours/ref %.3f | decoder: max diff %d, %ld of %ld pixels differ (%d files)\n",
        set.c_str(), rate, ours.Mean(), ours.psnrMin, ours.Ratio(), theirs.Mean(), theirs.psnrMin,
        theirs.Ratio(), sizeRatioSum / ours.n, worstDiff, differing, decodedPixels, ours.n);
  }
}

// Scores our encoder alone over every .tif of the set at both rates. Pictures that cannot be read
// or encoded are left out without a message. A set folder with no usable pictures still prints a
// row of zeros.
void WholeSet(const fs::path& data, const std::string& set) {
  std::vector<fs::path> files;
  if (!fs::is_directory(data / set)) return;
  for (const auto& e : fs::directory_iterator(data / set)) {
    if (e.path().extension() == ".tif") files.push_back(e.path());
  }
  for (float rate : {0.75f, 2.25f}) {
    Stats ours;
    for (const fs::path& file : files) {
      const imageio::ReadResult orig = imageio::ReadImage(file);
      if (orig.ok()) EncodeOne(orig.image, rate, ours, nullptr);
    }
    std::printf("%-20s %.2f  all %d pictures: ours %6.2f dB (min %5.2f) %5.1f:1\n", set.c_str(),
                static_cast<double>(rate), ours.n, ours.Mean(), ours.psnrMin, ours.Ratio());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The data folder is the first argument, or else the build's DEDAL_DATA_DIR. A missing folder
  // prints a note and exits with success, so the table is skipped rather than failing.
  const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path(DEDAL_DATA_DIR);
  if (!fs::is_directory(data)) {
    std::printf("no data folder at %s\n", data.c_str());
    return 0;
  }
  // Fixed figures are printed first, for comparison with the rows below.
  std::printf(
      "Reference figures (data README), six pictures a set: db1 0.75 30.96 dB 16.3:1, "
      "2.25 41.37 dB 5.6:1; synthetic 0.75 33.88 dB 12.9:1, 2.25 45.20 dB 4.3:1.\n"
      "All 80 at 0.75: db1 30.43 dB 16.0:1, synthetic 33.28 dB 13.0:1.\n\n");
  // The same three sets go through the reference comparison first and then the whole-set pass.
  const char* sets[] = {"fvc2002_db1_b", "fvc2002_db3_b", "fvc_db4_b_synthetic"};
  for (const char* set : sets)
    CompareWithReference(data, set);
  std::printf("\n");
  for (const char* set : sets)
    WholeSet(data, set);
  return 0;
}
