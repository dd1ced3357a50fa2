/*
 * Turns reply payloads into one-line descriptions and pulls out the sized bodies that other code
 * saves as files. DescribeReply picks a describer by the two-character code from ReplyCode. Each
 * describer checks the payload length against what the reply states before reading any field, and
 * otherwise returns Malformed with the code, the total size and the reason. SizedBody and
 * RegisteredTemplate are also used by the file writer, so a reply is judged the same way when it
 * is described and when it is saved. Multi-byte numbers are little-endian and are read byte by
 * byte through U32At and DoubleAt.
 */
#include "replies.h"

#include <cstdio>
#include <cstring>

#include "identification_reply.h"
#include "session_replies.h"

namespace dedalctl {
namespace {

// REQUIRES: at + 4 <= bytes.size().
std::uint32_t U32At(ByteView bytes, std::size_t at) {
  // Puts the least significant byte first whatever the host's byte order: bytes 01 02 00 00 give
  // 0x201 = 513.
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// REQUIRES: at + 8 <= bytes.size().
double DoubleAt(ByteView bytes, std::size_t at) {
  std::uint64_t bits = 0;
  // Builds the 64-bit pattern from the highest-addressed byte down, so the byte at `at` ends up
  // lowest, matching U32At's little-endian order.
  for (int i = 7; i >= 0; --i)
    bits = bits << 8 | bytes[at + static_cast<std::size_t>(i)];
  double d;
  // Copies the bits into the double instead of converting the integer's value, so the stored IEEE
  // pattern is what comes out.
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::string Printable(ByteView bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    // The backslash is escaped as well, so a literal backslash in the text cannot be confused with
    // an escape this function wrote.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += static_cast<char>(b);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", b);
      out += esc;
    }
  }
  return out;
}

std::string Quoted(std::uint8_t b) {
  return "'" + Printable(ByteView(&b, 1)) + "'";
}

std::string Bytes(std::size_t n) {
  return std::to_string(n) + " bytes";
}

std::string Malformed(const std::string& code, ByteView payload, const std::string& why) {
  return code + " malformed (" + Bytes(payload.size()) + "): " + why;
}

std::string DescribeVerified(ByteView p) {
  if (p.size() < 4) return Malformed("03", p, "shorter than quality and count");
  if (p[3] < '0' || p[3] > '9') return Malformed("03", p, "the template count is not a digit");
  // One ASCII digit, so 0 to 9 templates. Each takes 10 bytes: an 8-byte score at its start and a
  // mark at offset 8. Two templates need 4 + 20 = 24 bytes.
  const std::size_t n = p[3] - '0';
  if (p.size() != 4 + 10 * n) {
    return Malformed("03", p,
                     "want " + Bytes(4 + 10 * n) + " for " + std::to_string(n) + " template(s)");
  }
  std::string s = "03 verified: quality " + Quoted(p[2]) + ", " + std::to_string(n) + " template" +
                  (n == 1 ? "" : "s");
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 4 + 10 * i;
    char one[64];
    // The first entry is introduced by a colon and later ones by commas, giving ": #1 score ...,
    // #2 score ...".
    std::snprintf(one, sizeof one, "%s #%zu score %g mark ", i ? "," : ":", i + 1, DoubleAt(p, at));
    s += one + Quoted(p[at + 8]);
  }
  return s;
}

std::string DescribePicture(ByteView p) {
  auto bmp = SizedBody(p);
  if (!bmp) return Malformed("02", p, "not 6 bytes plus the picture size it states");
  std::string s = "02 picture: BMP " + Bytes(bmp->size());
  // A body that fails the BMP header check is still reported, with its size.
  if (auto size = ReadBmpSize(*bmp)) {
    s += ", " + std::to_string(size->Width) + " x " + std::to_string(size->Height);
  } else {
    s += ", not a BMP file";
  }
  return s + " (" + Bytes(p.size()) + ")";
}

std::string DescribeWsq(const std::string& code, ByteView p) {
  auto wsq = SizedBody(p);
  if (!wsq) return Malformed(code, p, "not 6 bytes plus the WSQ size it states");
  // Code 15 is worded as a picture and 09 as an image; the size check is the same for both.
  return code + (code == "15" ? " WSQ picture: " : " WSQ image: ") + Bytes(wsq->size()) + " (" +
         Bytes(p.size()) + ")";
}

std::string DescribeRegistered(ByteView p) {
  auto t = RegisteredTemplate(p);
  if (!t) return Malformed("05", p, "not 7 bytes plus the template length it states");
  return "05 registered: result " + Quoted(p[2]) + ", template " + Bytes(t->size()) + " (" +
         Bytes(p.size()) + ")";
}

}  // namespace

std::string ReplyCode(ByteView payload) {
  // Returns the empty string on fewer than two bytes, which DescribeReply reports as a short
  // reply.
  if (payload.size() < 2) return {};
  return std::string(reinterpret_cast<const char*>(payload.data()), 2);
}

std::optional<ByteView> SizedBody(ByteView payload) {
  if (payload.size() < 6) return std::nullopt;
  // The size check is exact: a 10-byte payload must state 4. A stated 5, or trailing bytes, gives
  // nothing.
  const std::uint64_t size = U32At(payload, 2);
  if (payload.size() - 6 != size) return std::nullopt;
  return payload.subspan(6);
}

std::optional<ByteView> RegisteredTemplate(ByteView payload) {
  if (payload.size() < 7) return std::nullopt;
  // The length sits at offset 3, after the result byte at offset 2. A zero length is refused even
  // when the size matches, so an empty template is never returned.
  const std::uint64_t length = U32At(payload, 3);
  if (length == 0 || payload.size() - 7 != length) return std::nullopt;
  return payload.subspan(7);
}

std::optional<BmpSize> ReadBmpSize(ByteView bmp) {
  constexpr std::size_t kHeaders = 14 + 40;
  // Requires the 14-byte file header plus an information header whose first field, at offset 14,
  // gives its own size of at least 40; width is then at offset 18 and height at 22.
  if (bmp.size() < kHeaders || bmp[0] != 'B' || bmp[1] != 'M' || U32At(bmp, 14) < 40) {
    return std::nullopt;
  }
  // The casts to signed 32 bits keep a negative stored height negative.
  return BmpSize{static_cast<std::int32_t>(U32At(bmp, 18)),
                 static_cast<std::int32_t>(U32At(bmp, 22))};
}

bool EndsSampleReplies(const std::string& code) {
  return code == "03" || code == "06" || code == "11" || code == "16" || code == "04";
}

std::string DescribeReply(ByteView p) {
  const std::string code = ReplyCode(p);
  if (code.empty()) return "short reply (" + Bytes(p.size()) + ")";
  const std::string n = " (" + Bytes(p.size()) + ")";
  if (code == "02") return DescribePicture(p);
  if (code == "03") return DescribeVerified(p);
  // The error text is everything after the code, escaped for printing.
  if (code == "04") return "04 error: " + Printable(p.subspan(2));
  if (code == "05") return DescribeRegistered(p);
  if (code == "06") {
    if (p.size() != 3) return Malformed("06", p, "want 3 bytes");
    return "06 sample quality " + Quoted(p[2]);
  }
  if (code == "09" || code == "15") return DescribeWsq(code, p);
  if (code == "14") {
    if (p.size() != 4 || p[2] != 0 || p[3] != 0) return Malformed("14", p, "want 14 and two zeros");
    return "14 finger touched";
  }
  if (code == "11") {
    // A session number from AckSession takes precedence. Otherwise a payload of at least 17 bytes
    // is read as an identification record, and anything shorter is a plain ack.
    if (auto nro = AckSession(p)) return "11 ack, NroSesion=" + std::to_string(*nro);
    if (p.size() >= 17) return DescribeIdentification(p);
    return "11 ack" + (p.size() > 2 ? " record" + n : std::string());
  }
  if (code == "13") {
    auto state = DecodeStationState(p);
    if (!state) return Malformed("13", p, "fields missing or bytes after the last one");
    std::string fields = DescribeStationState(*state);
    if (!fields.empty()) fields.pop_back();  // the caller ends the line
    return "13 station state" + n + "\n" + fields;
  }
  if (code == "00") return "00 processing" + n;
  if (code == "16") {
    if (p.size() != 8) return Malformed("16", p, "want 8 bytes");
    // The id is bytes 4 to 7 read as a signed value; bytes 2 and 3 are not shown.
    return "16 sample announcement, id " + std::to_string(static_cast<std::int32_t>(U32At(p, 4)));
  }
  if (code == "18") return "18 processing record" + n;
  if (code == "19") return "19 pattern conversion" + n;
  // Unknown codes still print their two code bytes escaped, plus the size.
  return Printable(p.first(2)) + " reply" + n;
}

}  // namespace dedalctl
