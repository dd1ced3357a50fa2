// Frame headers, request fields and the allow-list, as pure functions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame.h"
#include "requests.h"
#include "service_settings.h"

namespace service {
namespace {

std::vector<std::uint8_t> B(const std::string& s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// Each field is read like a C string-to-integer conversion limited to eight bytes. Leading spaces,
// tabs and newlines are skipped, one sign is taken, and digits stop at the first other byte. So
// "12ab3456" gives 12, and a field with no digits gives 0.
TEST(LengthField, ReadsLikeTheStringToIntegerConversionWithinEightBytes) {
  struct Row {
    const char* field;
    long value;
  };
  for (const Row& r :
       {Row{"00000002", 2}, Row{"99999999", 99999999}, Row{"   12345", 12345}, Row{"+0000007", 7},
        Row{"-0000001", -1}, Row{"12ab3456", 12}, Row{"abcdefgh", 0}, Row{"        ", 0},
        Row{"-       ", 0}, Row{"\t\n000042", 42}}) {
    SCOPED_TRACE(r.field);
    // Digits right after the field are not part of it.
    EXPECT_EQ(ParseLengthField(B(std::string(r.field) + "9999")), r.value);
  }
}

TEST(FrameCut, CompleteNeedMoreAndMalformed) {
  // Builds a frame from the eight-digit header, four 0xCC bytes and the payload, so a header takes
  // 12 bytes.
  auto frame = [](const std::string& header, std::size_t payload) {
    auto b = B(header);
    b.insert(b.end(), 4, 0xCC);
    b.insert(b.end(), payload, 'x');
    return b;
  };
  // Only 4 bytes have arrived, so the 12-byte header itself is incomplete.
  EXPECT_EQ(CutFrame(B("0000"), 100).scan, FrameScan::kNeedMore);
  FrameCut c = CutFrame(frame("00000003", 2), 100);
  EXPECT_EQ(c.scan, FrameScan::kNeedMore);
  // The size is known from the header alone: 12 header bytes plus a payload of 3 gives 15, though
  // only 2 payload bytes have arrived.
  EXPECT_EQ(c.frameSize, 15u);
  c = CutFrame(frame("00000003", 5), 100);
  EXPECT_EQ(c.scan, FrameScan::kComplete);
  EXPECT_EQ(c.payloadLength, 3u);
  // With a limit of 100, a length of 100 is still accepted and only waits for its payload. A
  // length of 101 or a negative length is malformed, and a length of 0 is complete at once.
  EXPECT_EQ(CutFrame(frame("00000100", 0), 100).scan, FrameScan::kNeedMore);
  EXPECT_EQ(CutFrame(frame("00000101", 0), 100).scan, FrameScan::kMalformed);
  EXPECT_EQ(CutFrame(frame("-0000005", 0), 100).scan, FrameScan::kMalformed);
  EXPECT_EQ(CutFrame(frame("00000000", 0), 100).scan, FrameScan::kComplete);
}

TEST(FrameHeader, EightDigitsThenFourCC) {
  // The header for a payload of 2 is zero-padded decimal digits followed by the four 0xCC bytes.
  auto h = FrameHeader(2);
  EXPECT_EQ(std::string(h.begin(), h.begin() + 8), "00000002");
  for (std::size_t i = 8; i < 12; ++i)
    EXPECT_EQ(h[i], 0xCC);
  h = FrameHeader(99999999);
  EXPECT_EQ(std::string(h.begin(), h.begin() + 8), "99999999");
}

TEST(RequestCode, FirstTwoBytesOnly) {
  struct Row {
    const char* payload;
    int code;
  };
  // Only the first two bytes are converted, by the same rules as the length field: " 7" gives 7,
  // "AB" gives 0 and "1999" gives 19.
  for (const Row& r :
       {Row{"03", 3}, Row{" 7", 7}, Row{"AB", 0}, Row{"5x", 5}, Row{"1999", 19}, Row{"-1", -1}}) {
    EXPECT_EQ(RequestCode(B(r.payload)), r.code) << r.payload;
  }
}

std::string Double(double d) {
  // Copies the double's bytes in the host's order; ReadDoubleLE below reads them back as -3.25
  // only on a little-endian host.
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);
  return s;
}

std::string VerifyWith(char count, const std::vector<std::string>& templates) {
  // The request is "03", width and height as eight digits, the 8-byte level, the template count
  // character and the byte 1, for 28 bytes in all. Each template follows as a four-byte length,
  // least significant first, and its bytes.
  std::string s =
      "03"
      "00000320"
      "00000480" +
      Double(2.5) + count + "\x01";
  for (const auto& t : templates) {
    std::uint32_t n = static_cast<std::uint32_t>(t.size());
    for (int i = 0; i < 4; ++i)
      s.push_back(static_cast<char>(n >> (8 * i)));
    s += t;
  }
  return s;
}

TEST(VerifyRequest, FieldsAndTemplates) {
  // A 300-byte template needs more than one byte of length.
  auto req = B(VerifyWith('2', {"first", std::string(300, 'z')}));
  auto p = ParseVerifyRequest(req);
  ASSERT_TRUE(p.Request);
  EXPECT_EQ(p.Request->Width, 320);
  EXPECT_EQ(p.Request->Height, 480);
  EXPECT_EQ(p.Request->SecLevel, 2.5);
  EXPECT_EQ(p.Request->fInTSSesion, 1);
  ASSERT_EQ(p.Request->nTemplates, 2);
  EXPECT_EQ(std::string(p.Request->Templates[0].begin(), p.Request->Templates[0].end()), "first");
  EXPECT_EQ(p.Request->Templates[1].size(), 300u);
  // TemplateBytes covers everything after the 28 fixed bytes.
  EXPECT_EQ(p.Request->TemplateBytes.size(), req.size() - 28);
  auto none = ParseVerifyRequest(B(VerifyWith('0', {})));
  ASSERT_TRUE(none.Request);
  EXPECT_EQ(none.Request->nTemplates, 0);
}

// Every cut of a valid request is refused, with the error of the part that is missing; the
// sanitizer build shows nothing is read past the cut.
TEST(VerifyRequest, EveryTruncatedPrefixIsRefused) {
  std::string full = VerifyWith('2', {"ab", "cde"});
  // The cuts run from the bare code up to one byte short of the whole request. Cuts inside the
  // fixed 28 bytes give the short-request error; later cuts give the short-templates error.
  for (std::size_t n = 2; n < full.size(); ++n) {
    std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    auto p = ParseVerifyRequest(cut);
    ASSERT_FALSE(p.Request) << n;
    EXPECT_EQ(p.Erc, n < 28 ? kErcShortRequest : kErcShortTemplates) << n;
  }
  EXPECT_TRUE(ParseVerifyRequest(B(full)).Request);
}

TEST(VerifyRequest, TemplateCountMustBeADigit) {
  // '/' and ':' sit just below and just above the digits.
  for (char count : {'/', ':', 'A', '\0', '\xFF'}) {
    auto p = ParseVerifyRequest(B(VerifyWith(count, {})));
    EXPECT_FALSE(p.Request);
    EXPECT_EQ(p.Erc, kErcTemplateCount) << int(count);
  }
  // A length that would wrap around is not taken.
  auto huge = B(VerifyWith('1', {}) + std::string("\xFF\xFF\xFF\xFF", 4) + "x");
  EXPECT_EQ(ParseVerifyRequest(huge).Erc, kErcShortTemplates);
}

TEST(OtherRequests, RegisterAndAuthenticateFixedFields) {
  // The fixed part is "04", two eight-digit sides and one flag byte, 19 bytes in all; this request
  // has only 17.
  EXPECT_EQ(ParseRegisterRequest(B("04"
                                   "00000001"
                                   "0000000"))
                .Erc,
            kErcShortRequest);
  auto r = ParseRegisterRequest(B(std::string("04"
                                              "00000300"
                                              "00000400") +
                                  '\x07'));
  ASSERT_TRUE(r.Request);
  EXPECT_EQ(r.Request->Width, 300);
  EXPECT_EQ(r.Request->fInTSSesion, 7);
  std::string fixed =
      "08"
      "00000300"
      "00000400" +
      Double(0.0) + "\x01";
  // The fixed part here is 27 bytes, so 26 bytes lack the flag byte.
  EXPECT_EQ(ParseAutenticaRequest(B(fixed.substr(0, 26))).Erc, kErcShortRequest);
  auto a = ParseAutenticaRequest(B(fixed));
  ASSERT_TRUE(a.Request);
  EXPECT_EQ(a.Request->Clase, "");
  // The class ends at its zero byte and what follows is ignored; without a zero byte the class
  // runs to the end of the payload.
  a = ParseAutenticaRequest(B(fixed + "Clase1" + std::string(1, '\0') + "rest"));
  ASSERT_TRUE(a.Request);
  EXPECT_EQ(a.Request->Clase, "Clase1");
  EXPECT_EQ(ParseAutenticaRequest(B(fixed + "NoZero")).Request->Clase, "NoZero");
}

TEST(OtherRequests, PictureSidesFrom1To2048) {
  struct Row {
    const char* width;
    const char* height;
    bool ok;
  };
  // Each side must be 1 to 2048. "abcdefgh" reads as 0, so it is refused like zero.
  const Row rows[] = {
      {"00000001", "00000001", true},  {"00002048", "00002048", true},
      {"00000000", "00000480", false}, {"00000320", "00002049", false},
      {"-0000001", "00000480", false}, {"99999999", "99999999", false},
      {"abcdefgh", "00000480", false},
  };
  for (const Row& row : rows) {
    auto r = ParseRegisterRequest(B(std::string("04") + row.width + row.height + '\x00'));
    EXPECT_EQ(r.Request.has_value(), row.ok) << row.width << " x " << row.height;
    if (!row.ok) {
      EXPECT_EQ(r.Erc, kErcPictureSize);
    }
  }
}

TEST(SecLevel, ZeroOrNotANumberTakesTheDefault) {
  // -0.0 compares equal to 0.0, so it takes the default too; any other value, however small, is
  // kept.
  EXPECT_EQ(EffectiveSecLevel(0.0, 7.0), 7.0);
  EXPECT_EQ(EffectiveSecLevel(-0.0, 7.0), 7.0);
  EXPECT_EQ(EffectiveSecLevel(std::numeric_limits<double>::quiet_NaN(), 7.0), 7.0);
  EXPECT_EQ(EffectiveSecLevel(1e-9, 7.0), 1e-9);
  EXPECT_EQ(ReadDoubleLE(B(Double(-3.25))), -3.25);
}

TEST(AllowPeers, PrefixesAddressesAndBadEntries) {
  std::vector<std::string> rejected;
  // Entries are split at commas and spaces, and a bare address counts as a single host. Entries
  // that are not an address or prefix, or whose prefix is over 32, are reported in order and left
  // out.
  auto list = PeerAllowList::Parse("127.0.0.0/8, 10.1.2.3 192.168.0.0/16,bad,1.2.3.4/33,host.name",
                                   &rejected);
  EXPECT_EQ(list.Size(), 3u);
  EXPECT_EQ(rejected, (std::vector<std::string>{"bad", "1.2.3.4/33", "host.name"}));
  // Addresses are 32-bit numbers with the first octet in the top byte, so 0x7F000001 is 127.0.0.1.
  EXPECT_TRUE(list.Allows(0x7F000001));
  EXPECT_TRUE(list.Allows(0x7F123456));
  EXPECT_TRUE(list.Allows(0x0A010203));
  EXPECT_FALSE(list.Allows(0x0A010204));
  EXPECT_TRUE(list.Allows(0xC0A8FF01));
  EXPECT_FALSE(list.Allows(0xC0A90001));
  // An empty list allows nothing, and /0 allows every address.
  EXPECT_FALSE(PeerAllowList::Parse("").Allows(0x7F000001));
  EXPECT_TRUE(PeerAllowList::Parse("0.0.0.0/0").Allows(0x01020304));
  EXPECT_FALSE(PeerAllowList::Parse(kDefaultAllowPeers).Allows(0xC0A80001));
}

}  // namespace
}  // namespace service
