// WSQ conversion of BMP pictures through the WSQ library: row order and mirroring, rows packed
// to the picture's width, malformed BMPs, and a library that is missing or lacks entry points.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "picture.h"
#include "platform/program_info.h"
#include "synthetic_print.h"
#include "trace_lines.h"
#include "wsq_convert.h"
#include "wsq_library.h"

namespace {

namespace fs = std::filesystem;

using Pixels = std::vector<std::uint8_t>;

// A synthetic print of `width` x `height`, rows top first.
Pixels Print(int width, int height) {
  // A fixed seed makes every test draw the same print for a given size.
  fptest::PrintSpec spec;
  spec.seed = 4;
  spec.width = width;
  spec.height = height;
  return fptest::DrawPrint(spec);
}

// Reverses the row order: row y moves to row height - 1 - y.
Pixels UpsideDown(const Pixels& p, int width, int height) {
  Pixels out(p.size());
  for (int y = 0; y < height; ++y)
    std::copy_n(p.begin() + y * width, width, out.begin() + (height - 1 - y) * width);
  return out;
}

// Reverses each row left to right and keeps the row order.
Pixels Mirrored(const Pixels& p, int width, int height) {
  Pixels out(p);
  for (int y = 0; y < height; ++y)
    std::reverse(out.begin() + y * width, out.begin() + (y + 1) * width);
  return out;
}

double MeanDifference(const Pixels& a, const Pixels& b) {
  // A huge value makes a decode of the wrong size, or an empty one, never count as the same
  // picture.
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    sum += std::abs(int{a[i]} - int{b[i]});
  return sum / static_cast<double>(a.size());
}

// Mean grey-level differences: encoding a print at 0.75 bit per pixel loses a few levels; the
// print turned the wrong way, or its rows shifted by padding, differs by tens.
constexpr double kSamePicture = 8.0;
constexpr double kOtherPicture = 30.0;

fs::path LibraryFolder() {
  // The folder of the library the build made.
  return fs::path(WSQ_LIBRARY_PATH).parent_path();
}

class engineWsq : public ::testing::Test {
 protected:
  // Each test starts from the build's library folder, so a test that points elsewhere leaves the
  // next one unaffected.
  void SetUp() override { WsqLib().SetFolder(LibraryFolder()); }
  void TearDown() override {
    WsqLib().SetFolder(LibraryFolder());  // unloads what a test loaded from elsewhere
    std::error_code ignored;
    // Errors are ignored: a folder that could not be removed must not fail the test.
    if (!temp_.empty()) fs::remove_all(temp_, ignored);
  }

  // An empty folder of the test's own.
  fs::path TempFolder() {
    // mkdtemp replaces the X's in place; if it fails, temp_ stays empty and the caller checks for
    // that.
    char pattern[] = "/tmp/engine-wsq-XXXXXX";
    if (::mkdtemp(pattern)) temp_ = pattern;
    return temp_;
  }

  fs::path temp_;
};

TEST_F(engineWsq, FlagsChooseTheRowOrderAndMirrorTheRows) {
  constexpr int kWidth = 192, kHeight = 208;
  const Pixels display = Print(kWidth, kHeight);
  const auto picture = MakePicture(display, kWidth, kHeight);
  const Pixels bottomFirst = UpsideDown(display, kWidth, kHeight);
  const std::vector<std::pair<const char*, Pixels>> views = {
      {"bottom row first", bottomFirst},
      {"top row first", display},
      {"bottom first, mirrored", Mirrored(bottomFirst, kWidth, kHeight)},
      {"top first, mirrored", Mirrored(display, kWidth, kHeight)},
  };
  // The flag value indexes views: 0 bottom row first, 1 top row first, 2 and 3 the same but
  // mirrored, so bit 0 picks the row order and bit 1 mirrors.
  for (int flags = 0; flags < 4; ++flags) {
    const Pixels wsq = BmpToWsq(PictureBmp(picture), flags);
    ASSERT_FALSE(wsq.empty()) << flags;
    int width = 0, height = 0;
    const Pixels decoded = WsqLib().Decode(wsq, width, height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    // Each decode must match its own view within kSamePicture and differ from each of the other
    // three by more than kOtherPicture.
    for (int v = 0; v < 4; ++v) {
      const double difference = MeanDifference(decoded, views[v].second);
      if (v == flags)
        EXPECT_LT(difference, kSamePicture) << "flags " << flags << ": " << views[v].first;
      else
        EXPECT_GT(difference, kOtherPicture) << "flags " << flags << " is not " << views[v].first;
    }
  }
}

TEST_F(engineWsq, RowsArePackedToThePictureWidth) {
  // 250 wide: each BMP row carries two padding bytes that are not part of the picture; were
  // they encoded, every row would be shifted two bytes further than the one before.
  for (const auto& [width, height] :
       {std::pair{250, 208}, std::pair{193, 120}, std::pair{101, 150}}) {
    const Pixels display = Print(width, height);
    // With kWsqReverseRows the decode comes out top row first, so it is compared with display as
    // drawn.
    const Pixels wsq = BmpToWsq(PictureBmp(MakePicture(display, width, height)), kWsqReverseRows);
    ASSERT_FALSE(wsq.empty()) << width;
    int w = 0, h = 0;
    const Pixels decoded = WsqLib().Decode(wsq, w, h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_LT(MeanDifference(decoded, display), kSamePicture) << width;
  }
}

TEST_F(engineWsq, WidthsOfFourEncodeTheBmpRowsAsTheyStand) {
  const auto picture = MakePicture(Print(192, 208), 192, 208);
  const auto bmp = PictureBmp(picture);
  // The encoder is fed the BMP's stored rows directly; a width of 192 needs no padding, so
  // BmpToWsq with flags 0 must give the same bytes.
  WsqImage direct{};
  // The offset where this BMP's pixel rows begin, after its headers and palette.
  direct.pInput = bmp.data() + 1078;
  direct.nInput = 192 * 208;
  direct.width = 192;
  direct.height = 208;
  direct.depth = 8;
  direct.ppi = -1;
  direct.bitRate = 0.75f;
  ASSERT_TRUE(WsqLib().Load());
  const Pixels expected = WsqLib().Encode(direct);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(BmpToWsq(bmp, 0), expected);
}

// Writes a 32-bit or 16-bit little-endian field of a BMP.
void Put(std::vector<std::uint8_t>& bmp, std::size_t at, int bytes, std::uint32_t value) {
  for (int i = 0; i < bytes; ++i)
    bmp[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST_F(engineWsq, MalformedBmpsAreRefused) {
  const auto picture = MakePicture(Print(33, 32), 33, 32);  // stride 36
  const auto bmpView = PictureBmp(picture);
  const std::vector<std::uint8_t> bmp(bmpView.begin(), bmpView.end());
  ASSERT_FALSE(BmpToWsq(bmp, 0).empty());
  // Every truncation, the empty span included, must be refused.
  for (std::size_t cut = 0; cut < bmp.size(); ++cut)
    EXPECT_TRUE(BmpToWsq(std::span(bmp).first(cut), 0).empty()) << "cut at " << cut;

  struct Case {
    std::size_t at;
    int bytes;
    std::uint32_t value;
    const char* fault;
  };
  for (const Case& c : {
           // Each case overwrites one info-header field: header size at 14, width at 18, height at
           // 22, bits per pixel at 28, palette count at 46; width 37 needs 40-byte rows, more than
           // the file's 36-byte rows hold.
           Case{14, 4, 12, "core header (12 bytes)"},
           Case{14, 4, 0xFFFFFFF0u, "header past the end"},
           Case{18, 4, 0, "width 0"},
           Case{18, 4, 2049, "width past the limit"},
           Case{18, 4, 37, "rows wider than the file holds"},
           Case{18, 4, 0x80000000u, "negative width"},
           Case{22, 4, static_cast<std::uint32_t>(-4), "rows top first (negative height)"},
           Case{22, 4, 33, "one row more than the file holds"},
           Case{28, 2, 24, "24 bits per pixel"},
           Case{28, 2, 1, "1 bit per pixel"},
           Case{46, 4, 0x40000000u, "palette past the end"},
           Case{46, 4, 257, "one palette entry too many for the pixels"},
       }) {
    // Each case starts from the good copy, so only one field is wrong at a time.
    std::vector<std::uint8_t> bad = bmp;
    Put(bad, c.at, c.bytes, c.value);
    EXPECT_TRUE(BmpToWsq(bad, 0).empty()) << c.fault;
  }
  // A well-formed BMP the encoder refuses (it takes sides from 32).
  EXPECT_TRUE(BmpToWsq(PictureBmp(MakePicture(Print(16, 40), 16, 40)), 0).empty());
}

TEST_F(engineWsq, MissingLibraryIsLookedForAgainOnTheNextConversion) {
  const fs::path folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  // The folder is empty, so the first conversion finds no library.
  WsqLib().SetFolder(folder);
  const auto picture = MakePicture(Print(64, 64), 64, 64);
  const fs::path file = folder / "libZentravaWSQ.so";
  {
    TraceCapture trace;
    EXPECT_TRUE(BmpToWsq(PictureBmp(picture), 0).empty());
    // A file with the library's name that is not a shared library.
    std::ofstream(file) << "not a shared library";
    EXPECT_TRUE(BmpToWsq(PictureBmp(picture), 0).empty());
    const auto lines = trace.Lines();
    // Both conversions trace the load failure, so a failed load is tried again on the next
    // conversion rather than remembered.
    EXPECT_EQ(enginetest::CountStarting(lines, "-->error en LoadLibrary de ZentravaWSQ: 0000007E"),
              2);
    EXPECT_EQ(enginetest::CountStarting(lines, "-->dlerror: " + file.string()), 2);
    EXPECT_FALSE(WsqLib().Loaded());
  }
  // Once the real library is copied in, the next conversion loads it and succeeds.
  fs::copy_file(WSQ_LIBRARY_PATH, file, fs::copy_options::overwrite_existing);
  EXPECT_FALSE(BmpToWsq(PictureBmp(picture), 0).empty());
  EXPECT_TRUE(WsqLib().Loaded());
}

TEST_F(engineWsq, LibraryWithoutAnEntryPointFailsEveryConversion) {
  const auto picture = MakePicture(Print(64, 64), 64, 64);
  for (const auto& [folder, line] :
       {std::pair{WSQ_STUB_NO_ENCODE_DIR, ">>Error GPA WSQEncode: 0000007F"},
        std::pair{WSQ_STUB_NO_FREE_DIR, ">>Error GPA WSQFree: 0000007F"}}) {
    // Each stub folder holds a library that lacks one entry point: it loads, but CanEncode is
    // false.
    WsqLib().SetFolder(folder);
    TraceCapture trace;
    EXPECT_TRUE(BmpToWsq(PictureBmp(picture), 0).empty()) << line;
    EXPECT_TRUE(WsqLib().Loaded()) << line;
    EXPECT_FALSE(WsqLib().CanEncode()) << line;
    EXPECT_TRUE(BmpToWsq(PictureBmp(picture), kWsqReverseRows).empty()) << line;
    const auto lines = trace.Lines();
    // The second conversion, with other flags, makes no new lookup, so the missing entry point is
    // traced only once.
    EXPECT_EQ(enginetest::CountStarting(lines, line), 1);  // looked up once: it stays loaded
    EXPECT_EQ(enginetest::CountStarting(lines, "-->error en LoadLibrary"), 0) << line;
    EXPECT_EQ(enginetest::CountStarting(lines, ">>Error GPA WSQDecode"), 0) << line;
  }
}

TEST(engine_wsq_library, LooksOnlyInTheProgramsFolder) {
  WsqLibrary library;
  // The default path is the program directory with the library file name appended directly.
  EXPECT_EQ(library.LibraryPath(), platform::ProgramDirectory() + "libZentravaWSQ.so");
  EXPECT_FALSE(library.Load());  // none beside the test program
  // SetFolder puts a separator between the folder and the file name.
  library.SetFolder("/opt/zentrava");
  EXPECT_EQ(library.LibraryPath(), "/opt/zentrava/libZentravaWSQ.so");
}

}  // namespace
