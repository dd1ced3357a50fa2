// Encoding and decoding whole pictures, the encoder's refusals, and hostile WSQ streams.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "test_pictures.h"
#include "wsq/codec.h"

namespace wsq {
namespace {

using testing::Psnr;
using testing::RidgePicture;
using testing::RidgeWsq;

// Each case encodes a ridge picture at the given size and bit rate, decodes it, and checks that
// the size and the 500 ppi come back unchanged and that the PSNR beats that case's floor, e.g.
// 388x374 must beat 30 dB at 0.75 and 38 dB at 2.25.
TEST(wsqCodec, RoundTripKeepsSizeResolutionAndQuality) {
  struct Case {
    int width;
    int height;
    float bitRate;
    double minPsnr;
  };
  // Odd and even sides; quality grows with the bit rate.
  const Case cases[] = {{388, 374, 0.75f, 30.0},
                        {388, 374, 2.25f, 38.0},
                        {77, 45, 2.25f, 34.0},
                        {32, 32, 8.0f, 40.0},
                        {301, 299, 0.75f, 28.0}};
  for (const Case& c : cases) {
    // SCOPED_TRACE tags any failure inside the loop with the case's size and rate, since the cases
    // share one body.
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                 std::to_string(c.bitRate));
    const auto pixels = RidgePicture(c.width, c.height);
    EncodeSettings settings;
    settings.bitRate = c.bitRate;
    settings.ppi = 500;
    // Encode reads the pixels row by row, width times height bytes; the refusal test shows one
    // byte fewer is refused.
    const EncodeResult e = Encode(pixels, c.width, c.height, settings);
    ASSERT_TRUE(e.ok()) << e.error.message;
    const DecodeResult d = Decode(e.bytes);
    ASSERT_TRUE(d.ok()) << d.error.message;
    EXPECT_EQ(d.picture.width, c.width);
    EXPECT_EQ(d.picture.height, c.height);
    EXPECT_EQ(d.picture.ppi, 500);
    EXPECT_GT(Psnr(pixels, d.picture.pixels), c.minPsnr);
  }
}

// Both the file size and the PSNR must rise strictly with each step of 0.5, 1, 2 and 4 bits per
// pixel.
TEST(wsqCodec, HigherBitRateGivesLargerFileAndBetterPicture) {
  const auto pixels = RidgePicture(200, 220);
  // Starting both at zero lets the first rate pass any positive size and PSNR, so only later rates
  // are compared with a real predecessor.
  double lastPsnr = 0;
  std::size_t lastSize = 0;
  for (float rate : {0.5f, 1.0f, 2.0f, 4.0f}) {
    // The braces fill the settings in order, bit rate then ppi; -1 is the ppi value the defaults
    // also produce, as the flat-picture test shows.
    const EncodeResult e = Encode(pixels, 200, 220, {rate, -1});
    ASSERT_TRUE(e.ok());
    const DecodeResult d = Decode(e.bytes);
    ASSERT_TRUE(d.ok());
    const double p = Psnr(pixels, d.picture.pixels);
    EXPECT_GT(e.bytes.size(), lastSize) << rate;
    EXPECT_GT(p, lastPsnr) << rate;
    lastSize = e.bytes.size();
    lastPsnr = p;
  }
}

// A constant picture at both ends of the 8-bit range and in the middle must decode bit for bit,
// with default settings.
TEST(wsqCodec, FlatPictureComesBackExactly) {
  for (std::uint8_t level : {0, 128, 255}) {
    const std::vector<std::uint8_t> pixels(64 * 40, level);
    const EncodeResult e = Encode(pixels, 64, 40, {});
    ASSERT_TRUE(e.ok());
    const DecodeResult d = Decode(e.bytes);
    ASSERT_TRUE(d.ok()) << d.error.message;
    // int{level} makes the level print as a number rather than as a character.
    EXPECT_EQ(d.picture.pixels, pixels) << int{level};
    EXPECT_EQ(d.picture.ppi, -1);
  }
}

// Each case must be refused with kBadArgument and must leave the output bytes empty.
TEST(wsqCodec, EncoderRefusals) {
  const auto pixels = RidgePicture(64, 64);
  struct Case {
    const char* name;
    int width;
    int height;
    std::size_t bytes;
    float bitRate;
  };
  // NaN compares false with every number, so this case fails if the range check is written in a
  // way that NaN passes.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"side below the minimum", kMinSide - 1, 64, pixels.size(), 0.75f},
      {"side above the maximum", kMaxSide + 1, 32, pixels.size(), 0.75f},
      {"negative side", -64, 64, pixels.size(), 0.75f},
      {"fewer bytes than pixels", 64, 64, pixels.size() - 1, 0.75f},
      {"zero bit rate", 64, 64, pixels.size(), 0.0f},
      {"negative bit rate", 64, 64, pixels.size(), -1.0f},
      {"bit rate too high", 64, 64, pixels.size(), kMaxBitRate * 2},
      {"bit rate not a number", 64, 64, pixels.size(), nan},
  };
  for (const Case& c : cases) {
    // first(c.bytes) hands the encoder only a prefix; for the short case that is 64*64-1 = 4095
    // bytes.
    const EncodeResult e =
        Encode(std::span(pixels).first(c.bytes), c.width, c.height, {c.bitRate, -1});
    EXPECT_EQ(e.error.status, Status::kBadArgument) << c.name;
    EXPECT_TRUE(e.bytes.empty()) << c.name;
  }
  // Too many pixels, refused before anything is read.
  EXPECT_EQ(Encode(pixels, 8192, 4097, {}).error.status, Status::kBadArgument);
}

// A valid small file and verbs to damage it.
class wsqHostileInput : public ::testing::Test {
 public:  // the damage table's lambdas use the verbs
  // Every test gets a fresh 64x48 file, so damage done in one test never reaches another.
  void SetUp() override { file_ = RidgeWsq(64, 48); }

  // Returns the index of the 0xFF byte of the first 0xFF, marker pair, so index+2 is the segment's
  // length field. When the marker is absent it records a failure and returns 0, so a damage lambda
  // writes near the file start instead of out of bounds.
  std::size_t Find(std::uint8_t marker) const {
    for (std::size_t i = 0; i + 1 < file_.size(); ++i) {
      if (file_[i] == 0xFF && file_[i + 1] == marker) return i;
    }
    ADD_FAILURE() << "marker " << int{marker} << " not found";
    return 0;
  }
  // Writes big-endian: 0x1234 becomes 0x12 at at and 0x34 at at+1. The caller must keep at+1
  // inside the file.
  void Put16(std::size_t at, std::uint16_t v) {
    file_[at] = static_cast<std::uint8_t>(v >> 8);
    file_[at + 1] = static_cast<std::uint8_t>(v);
  }
  // Inserts the bytes in front of index at, shifting the rest of the file along.
  void Insert(std::size_t at, std::vector<std::uint8_t> bytes) {
    file_.insert(file_.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
  }
  // Besides returning the status, checks that pixels are present exactly when decoding succeeds
  // and that ReadFacts also accepts any file that decodes.
  Status Outcome() const {
    const DecodeResult d = Decode(file_);
    EXPECT_EQ(d.ok(), !d.picture.pixels.empty());
    if (d.ok()) {
      EXPECT_TRUE(ReadFacts(file_).ok());
    }
    return d.error.status;
  }

  std::vector<std::uint8_t> file_;
};

TEST_F(wsqHostileInput, ValidFileDecodes) {
  EXPECT_EQ(Outcome(), Status::kOk);
}

// Every proper prefix, from empty up to one byte short, must be refused as kMalformed with no
// pixels; ASSERT stops at the first prefix that is not.
TEST_F(wsqHostileInput, EveryTruncationIsRefused) {
  const std::vector<std::uint8_t> whole = file_;
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const DecodeResult d = Decode(std::span(whole).first(n));
    ASSERT_EQ(d.error.status, Status::kMalformed) << "prefix of " << n << " bytes";
    ASSERT_TRUE(d.picture.pixels.empty());
  }
}

// Each byte is inverted in turn; a decode that still succeeds must at least return exactly width
// times height pixels.
TEST_F(wsqHostileInput, EveryByteInvertedNeverCrashes) {
  const std::vector<std::uint8_t> whole = file_;
  int refused = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // Restoring the whole file first keeps each run to a single damaged byte.
    file_ = whole;
    file_[i] = static_cast<std::uint8_t>(~file_[i]);
    const DecodeResult d = Decode(file_);
    if (d.ok()) {
      ASSERT_EQ(d.picture.pixels.size(),
                static_cast<std::size_t>(d.picture.width) * d.picture.height);
    } else {
      ++refused;
    }
  }
  // Header damage must be noticed; damage inside coded data may decode to other pixels.
  EXPECT_GT(refused, 100);
}

// Each case starts from the undamaged file, applies one damage through the fixture's verbs and
// expects one status; kUnsupported marks fields that parse but lie outside what the decoder
// accepts, kMalformed marks broken structure.
TEST_F(wsqHostileInput, NamedDamage) {
  struct Case {
    const char* name;
    std::function<void(wsqHostileInput&)> damage;
    Status expected;
  };
  const Case cases[] = {
      {"no start-of-image marker", [](auto& t) { t.file_[1] = 0xA1; }, Status::kMalformed},
      {"segment length past the end", [](auto& t) { t.Put16(t.Find(0xA8) + 2, 0xFFFF); },
       Status::kMalformed},
      {"segment length below its own size", [](auto& t) { t.Put16(t.Find(0xA8) + 2, 1); },
       Status::kMalformed},
      {"huge dimensions",
       [](auto& t) {
         // The frame header's height sits at offset 6 and its width at 8, as the zero-height and
         // minimum-width cases also use.
         const std::size_t sof = t.Find(0xA2);
         t.Put16(sof + 6, 0xFFFF);
         t.Put16(sof + 8, 0xFFFF);
       },
       Status::kUnsupported},
      {"width below the minimum", [](auto& t) { t.Put16(t.Find(0xA2) + 8, 8); },
       Status::kUnsupported},
      {"zero height", [](auto& t) { t.Put16(t.Find(0xA2) + 6, 0); }, Status::kUnsupported},
      {"block names an undefined Huffman table", [](auto& t) { t.file_[t.Find(0xA3) + 4] = 5; },
       Status::kMalformed},
      {"Huffman table number out of range", [](auto& t) { t.file_[t.Find(0xA6) + 4] = 9; },
       Status::kMalformed},
      {"Huffman table with too many short codes",
       [](auto& t) {
         // counts points at the first of the sixteen per-length code counts, the one-bit count.
         // Moving three codes from the first longer length that has at least three into it asks
         // for three one-bit codes where only two exist.
         const std::size_t counts = t.Find(0xA6) + 5;
         for (std::size_t i = 1; i < 16; ++i) {
           if (t.file_[counts + i] >= 3) {
             t.file_[counts + i] -= 3;
             t.file_[counts] += 3;
             return;
           }
         }
       },
       Status::kMalformed},
      {"filters other than 9/7", [](auto& t) { t.file_[t.Find(0xA4) + 4] = 7; },
       Status::kUnsupported},
      {"filter coefficient with a bad sign byte", [](auto& t) { t.file_[t.Find(0xA4) + 6] = 2; },
       Status::kMalformed},
      {"restart interval",
       [](auto& t) {
         // Six bytes are inserted before the frame header: the 0xA7 marker, a length of 4 covering
         // the length field and a two-byte value, and that value.
         t.Insert(t.Find(0xA2), {0xFF, 0xA7, 0x00, 0x04, 0x00, 0x10});
       },
       Status::kUnsupported},
      {"unknown marker",
       [](auto& t) {
         // The unknown 0xC0 segment is placed right after the two-byte start marker, with a length
         // of 2 that covers only its own length field.
         t.Insert(2, {0xFF, 0xC0, 0x00, 0x02});
       },
       Status::kMalformed},
      {"block before the frame header",
       [](auto& t) {
         // A block header with one byte of content is placed ahead of the frame header.
         t.Insert(2, {0xFF, 0xA3, 0x00, 0x03, 0x00});
       },
       Status::kMalformed},
      {"second frame header",
       [](auto& t) {
         // The 19 bytes starting at the frame-header marker are copied and inserted in front of
         // it, so the frame header appears twice.
         const std::size_t sof = t.Find(0xA2);
         const std::vector<std::uint8_t> copy(
             t.file_.begin() + static_cast<std::ptrdiff_t>(sof),
             t.file_.begin() + static_cast<std::ptrdiff_t>(sof) + 19);
         t.Insert(sof, copy);
       },
       Status::kMalformed},
      {"fourth block",
       [](auto& t) {
         // The extra block header goes just before the final two bytes, the end marker that the
         // next case erases.
         t.Insert(t.file_.size() - 2, {0xFF, 0xA3, 0x00, 0x03, 0x01, 0x00});
       },
       Status::kMalformed},
      {"end marker missing", [](auto& t) { t.file_.erase(t.file_.end() - 2, t.file_.end()); },
       Status::kMalformed},
      {"coded data cut short",
       [](auto& t) {
         // Erases 35 bytes starting five bytes after the first block marker, removing part of that
         // block.
         const std::size_t sob = t.Find(0xA3);
         t.file_.erase(t.file_.begin() + static_cast<std::ptrdiff_t>(sob) + 5,
                       t.file_.begin() + static_cast<std::ptrdiff_t>(sob) + 40);
       },
       Status::kMalformed},
  };
  const std::vector<std::uint8_t> whole = file_;
  for (const Case& c : cases) {
    file_ = whole;
    c.damage(*this);
    // The decoder's message is printed next to the case name to show why the status differed.
    EXPECT_EQ(Outcome(), c.expected) << c.name << ": " << Decode(file_).error.message;
  }
}

}  // namespace
}  // namespace wsq
