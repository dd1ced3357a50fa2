/*
 * Turns processing replies into one readable line each. DescribeProcReply picks a decoder by the
 * two-character reply code and, for "00", by the sub-command the caller says it answered. Each
 * decoder first checks that the payload length matches the lengths stored inside it, and otherwise
 * reports the reply as malformed. ReadProcRecord parses the shared status, value, length, bytes
 * and closing zero layout, which ProcRun also uses for its pattern bookkeeping.
 */
#include "proc_replies.h"

#include <bit>
#include <cstdio>

namespace dedalctl {
namespace {

// Little-endian: bytes 01 02 00 00 at `at` give 0x201 = 513; callers check that four bytes are
// there first.
std::uint32_t U32(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Shifting in bytes 7 down to 0 leaves byte 0 in the low bits, so the double is read
// little-endian.
double DoubleAt(ByteView b, std::size_t at) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i)
    bits = bits << 8 | b[at + static_cast<std::size_t>(i)];
  return std::bit_cast<double>(bits);
}

// Printable ASCII stays as is; any other byte, and the backslash itself, becomes \xNN, so the
// quoted text reads back without ambiguity.
std::string Quoted(ByteView text) {
  std::string out = "'";
  for (std::uint8_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    }
  }
  return out + "'";
}

std::string Size(ByteView p) {
  return " (" + std::to_string(p.size()) + " bytes)";
}

std::string Score(double d) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", d);
  return s;
}

std::string Malformed(ByteView p, const std::string& why) {
  return std::string(reinterpret_cast<const char*>(p.data()), 2) + " malformed" + Size(p) + ": " +
         why;
}

// Status 0 with no text reads as success and status 1 with value 0 as an error text; any other mix
// shows all three fields.
std::string DescribeRecord18(ByteView p) {
  auto r = ReadProcRecord(p);
  if (!r) return Malformed(p, "not 17 bytes plus the text length it states");
  if (r->Status == 0 && r->Bytes.empty()) return "18 ok, value " + std::to_string(r->Value);
  if (r->Status == 1 && r->Value == 0) return "18 error: " + Quoted(r->Bytes);
  return "18 status " + std::to_string(r->Status) + ", value " + std::to_string(r->Value) + ", " +
         Quoted(r->Bytes);
}

// Status at 4, a double score at 8, info length at 16 and info from 20, plus one trailing byte, so
// a 5-byte info needs exactly 26 bytes. The size test comes first so U32 stays inside the payload.
std::string DescribeVerify(ByteView p) {
  if (p.size() < 21 || p.size() != 21 + static_cast<std::uint64_t>(U32(p, 16)))
    return Malformed(p, "not 21 bytes plus the info length it states");
  const std::int32_t status = static_cast<std::int32_t>(U32(p, 4));
  const char* what = status == 0   ? "matched"
                     : status == 1 ? "not matched"
                     : status == 4 ? "no pattern matches"
                     : status == 8 ? "nothing to verify"
                                   : "?";
  return "00 verify: status " + std::to_string(status) + " (" + what + "), score " +
         Score(DoubleAt(p, 8)) + ", info " + Quoted(p.subspan(20, U32(p, 16))) + Size(p);
}

// Each 9-byte entry is a match byte and a double score, and an all-zero entry prints as '-'. For
// example, 35 bytes leave 18 entry bytes, which make two entries.
std::string DescribeList(ByteView p) {
  auto r = ReadProcRecord(p);
  if (!r || r->Bytes.size() % 9 != 0) return Malformed(p, "not 17 bytes plus 9 per entry");
  const std::size_t n = r->Bytes.size() / 9;
  std::string s = "00 list: " + std::to_string(n) + " entr" + (n == 1 ? "y" : "ies");
  for (std::size_t i = 0; i < n; ++i) {
    ByteView e = r->Bytes.subspan(9 * i, 9);
    s += (i ? ", #" : ": #") + std::to_string(i + 1);
    bool zero = true;
    for (std::uint8_t b : e)
      zero = zero && b == 0;
    s += zero ? " -" : " match " + std::to_string(e[0]) + " score " + Score(DoubleAt(e, 1));
  }
  return s + Size(p);
}

std::string DescribePattern(ByteView p) {
  auto r = ReadProcRecord(p);
  if (!r || r->Bytes.empty()) return Malformed(p, "not 17 bytes plus the template length");
  return "00 pattern: id " + std::to_string(static_cast<std::uint32_t>(r->Value)) + ", template " +
         std::to_string(r->Bytes.size()) + " bytes" + Size(p);
}

}  // namespace

// Status at 4, value at 8, length n at 12, n bytes from 16, then a zero byte, so the total is
// exactly 17 + n; n = 3 needs 20 bytes. n is widened to 64 bits so 17 + n cannot wrap.
std::optional<ProcRecord> ReadProcRecord(ByteView p) {
  if (p.size() < 17) return std::nullopt;
  const std::uint64_t n = U32(p, 12);
  if (p.size() != 17 + n || p.back() != 0) return std::nullopt;
  return ProcRecord{static_cast<std::int32_t>(U32(p, 4)), static_cast<std::int32_t>(U32(p, 8)),
                    p.subspan(16, static_cast<std::size_t>(n))};
}

std::string DescribeProcReply(int sub, ByteView p) {
  const std::string code = ReplyCode(p);
  if (code == "18") return DescribeRecord18(p);
  // Status at 4, text length at 8, text from 12; unlike the records above, extra bytes after the
  // text are accepted.
  if (code == "19") {
    if (p.size() < 12 || p.size() < 12 + static_cast<std::uint64_t>(U32(p, 8)))
      return Malformed(p, "shorter than the text length it states");
    return "19 conversion: status " + std::to_string(static_cast<std::int32_t>(U32(p, 4))) + ", " +
           Quoted(p.subspan(12, U32(p, 8))) + Size(p);
  }
  // A 20-byte "02" whose word at offset 2 is zero reads as a picture reply without an image.
  if (code == "02" && p.size() == 20 && U32(p, 2) == 0) return "02 no picture" + Size(p);
  if (code == "00") {
    if (p.size() == 2) return "00 ok";
    if (sub == 13) return DescribeVerify(p);
    if (sub == 16 || sub == 17) return DescribeList(p);
    if (sub == 11) return DescribePattern(p);
  }
  // Everything not decoded above, including "00" replies to other sub-commands, gets the general
  // description.
  return DescribeReply(p);
}

}  // namespace dedalctl
