// The parts of the libfprint backend that need no device: naming a device, turning a captured
// image into a sample, and keeping the list of attached readers.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fpengine/sample_format.h"
#include "libfprint_identity.h"
#include "libfprint_image.h"
#include "libfprint_roster.h"

namespace fpreader {
namespace {

// The name is left out of the identity: the same driver and device id with a different name give
// the same uid and serial. Changing either id changes the uid.
TEST(LibfprintIdentity, SameIdsSameReaderAndEveryPartOfTheIdsCounts) {
  const DeviceDescription a = DescribeLibfprintDevice("elan", "1-3", "Elan Fingerprint");
  const DeviceDescription again = DescribeLibfprintDevice("elan", "1-3", "another name");
  EXPECT_EQ(a.uid, again.uid);
  EXPECT_EQ(a.serial, again.serial);
  EXPECT_FALSE(LibfprintUid("elan", "1-3") == LibfprintUid("elan", "1-4"));
  EXPECT_FALSE(LibfprintUid("elan", "1-3") == LibfprintUid("uru4000", "1-3"));
  // The boundary between the two ids is part of the identity.
  EXPECT_FALSE(LibfprintUid("ab", "c") == LibfprintUid("a", "bc"));
  // The serial also depends on the device id, not only the uid.
  EXPECT_NE(DescribeLibfprintDevice("elan", "1-3", "").serial,
            DescribeLibfprintDevice("elan", "1-4", "").serial);
}

TEST(LibfprintIdentity, UidIsAVersion8Guid) {
  const RdrGuid uid = LibfprintUid("virtual_image", "0");
  // The high nibble of byte 6 is the GUID version field, and the top two bits of byte 8 are the
  // variant. The test requires version 8 and variant bits 10.
  EXPECT_EQ(uid.bytes[6] >> 4, 8);
  EXPECT_EQ(uid.bytes[8] & 0xC0, 0x80);
}

TEST(LibfprintIdentity, DescriptionFieldsAndSerialForm) {
  const DeviceDescription d =
      DescribeLibfprintDevice("virtual_image", "0", "Virtual image device for debugging");
  EXPECT_EQ(d.vendor, "virtual_image");
  EXPECT_EQ(d.product, "Virtual image device for debugging");
  EXPECT_EQ(d.kind, RDR_KIND_USB_IMAGE);
  EXPECT_EQ(d.ppi, 0);
  // The serial is the driver name, a dash and eight hex digits: for virtual_image that is 14 + 8 =
  // 22 characters, and the digits start at index 14.
  ASSERT_EQ(d.serial.size(), std::string("virtual_image-").size() + 8);
  EXPECT_EQ(d.serial.rfind("virtual_image-", 0), 0u);
  for (char c : d.serial.substr(14))
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)));
}

// Texts from libfprint reach the device-information record as printable ASCII that fits it.
TEST(LibfprintIdentity, OutsideTextsBecomePrintableAsciiThatFits) {
  const std::string long_driver(300, 'd');
  const std::string odd_name = "Lector \xC3\xB1 \x01\x7F" + std::string(300, 'n');
  const DeviceDescription d =
      DescribeLibfprintDevice("bad driver/\xC3\xA9" + long_driver, "0", odd_name);
  // In the driver text, the blank and the slash each become '_', and so does each of the two
  // non-ASCII bytes. That gives "bad_driver___", 13 characters.
  EXPECT_EQ(d.serial.substr(0, 13), "bad_driver___");
  // The driver part is cut to kLibfprintSerialDriverMax characters, and 9 more are added for the
  // dash and eight hex digits.
  EXPECT_EQ(d.serial.size(), kLibfprintSerialDriverMax + 9);
  EXPECT_LE(d.vendor.size(), kLibfprintTextMax);
  ASSERT_EQ(d.product.size(), kLibfprintTextMax);
  EXPECT_EQ(d.product.substr(0, 12), "Lector ?? ??");
  for (const std::string* text : {&d.serial, &d.vendor, &d.product}) {
    for (char c : *text)
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
  }
}

// A row gives the capture's sides and pixels per millimetre. pixel_delta makes the buffer disagree
// with the sides.
struct CaptureCase {
  const char* name;
  unsigned width, height;
  double ppmm;
  long pixel_delta;  // bytes more (or fewer) than width x height
  int ppi;           // expected resolution; 0: refused
};

class LibfprintCapture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(LibfprintCapture, ImageBecomesSampleOrIsRefused) {
  const CaptureCase& c = GetParam();
  // Sides too large to hold in memory get a token buffer: they are refused before it is read.
  const bool holdable = c.width <= 4096 && c.height <= 4096;
  const std::size_t area = holdable ? static_cast<std::size_t>(c.width) * c.height : 16;
  std::vector<std::uint8_t> pixels(
      static_cast<std::size_t>(static_cast<long>(area) + c.pixel_delta));
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>(i * 7);
  const CaptureSample s = SampleFromCapture(c.width, c.height, c.ppmm, pixels);
  if (c.ppi == 0) {
    EXPECT_FALSE(s.ok());
    EXPECT_TRUE(s.bytes.empty());
    return;
  }
  ASSERT_TRUE(s.ok()) << s.refusal;
  const auto view = fpsample::ParseSample(s.bytes);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->header.width, static_cast<int>(c.width));
  EXPECT_EQ(view->header.height, static_cast<int>(c.height));
  EXPECT_EQ(view->header.ppi, c.ppi);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), view->pixels.begin(), view->pixels.end()));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, LibfprintCapture,
    ::testing::Values(CaptureCase{"UnknownResolutionIs500", 388, 374, 0.0, 0, 500},
                      CaptureCase{"NegativeResolutionIsUnknown", 40, 30, -3.0, 0, 500},
                      CaptureCase{"NaNResolutionIsUnknown", 40, 30, kNaN, 0, 500},
                      CaptureCase{"ResolutionFromPixelsPerMillimetre", 40, 30, 19.69, 0, 500},
                      CaptureCase{"ResolutionRounded", 40, 30, 39.37, 0, 1000},
                      CaptureCase{"SmallestImage", 1, 1, 0.0, 0, 500},
                      CaptureCase{"LargestImage", 2048, 2048, 0.0, 0, 500},
                      CaptureCase{"ZeroWidth", 0, 30, 0.0, 0, 0},
                      CaptureCase{"ZeroHeight", 30, 0, 0.0, 0, 0},
                      CaptureCase{"TooWide", 2049, 30, 0.0, 0, 0},
                      CaptureCase{"TooTall", 30, 2049, 0.0, 0, 0},
                      CaptureCase{"HugeSidesDoNotWrap", 0x80000000u, 0x80000000u, 0.0, 0, 0},
                      CaptureCase{"ResolutionTooLow", 40, 30, 3.0, 0, 0},
                      CaptureCase{"ResolutionTooHigh", 40, 30, 80.0, 0, 0},
                      CaptureCase{"InfiniteResolution", 40, 30, kInf, 0, 0},
                      CaptureCase{"PixelsShort", 40, 30, 0.0, -1, 0},
                      CaptureCase{"PixelsLong", 40, 30, 0.0, 1, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LibfprintCapture, EmptyPixelSpanIsRefused) {
  // An empty span cannot match 40 x 30 = 1200 bytes, so it is refused even though the sides are
  // valid.
  EXPECT_FALSE(SampleFromCapture(40, 30, 0.0, {}).ok());
}

// The id doubles as the product name, so Products() shows which reader sits where.
DeviceDescription Reader(const char* id) {
  return DescribeLibfprintDevice("drv", id, id);
}

std::vector<std::string> Products(const LibfprintRoster& roster) {
  std::vector<std::string> out;
  for (const DeviceDescription& d : roster.Attached())
    out.push_back(d.product);
  return out;
}

// A reader keeps its place when it comes back; an unplugged one is not listed; repeated
// reports change nothing.
TEST(LibfprintRoster, UnplugAndReplugKeepOrderAndReportOnce) {
  using Change = LibfprintRoster::Change;
  LibfprintRoster roster;
  EXPECT_EQ(roster.Attach(Reader("a")), Change::kListed);
  EXPECT_EQ(roster.Attach(Reader("b")), Change::kListed);
  EXPECT_EQ(roster.Attach(Reader("a")), Change::kNone);
  EXPECT_EQ(roster.Detach(Reader("a").uid), Change::kUnplugged);
  EXPECT_EQ(roster.Detach(Reader("a").uid), Change::kNone);
  EXPECT_EQ(roster.Detach(Reader("unknown").uid), Change::kNone);
  EXPECT_EQ(Products(roster), std::vector<std::string>{"b"});
  EXPECT_FALSE(roster.IsAttached(Reader("a").uid));
  // A returning reader is reported as replugged and takes back its first place, ahead of "b".
  EXPECT_EQ(roster.Attach(Reader("a")), Change::kReplugged);
  EXPECT_EQ(Products(roster), (std::vector<std::string>{"a", "b"}));
  // Clear forgets unplugged readers too, so the next attach of "a" counts as new and gives
  // kListed.
  roster.Clear();
  EXPECT_TRUE(roster.Attached().empty());
  EXPECT_EQ(roster.Attach(Reader("a")), Change::kListed);
}

}  // namespace
}  // namespace fpreader
