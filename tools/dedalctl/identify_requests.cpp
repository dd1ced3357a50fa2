/*
 * Builds the binary payloads of the "07" and "08" requests from command-line words and turns an
 * "11" identification result into one readable line. The builders append texts as zero-ended
 * bytes, file contents through PutBlob and numbers through PutDouble. On failure they return
 * nothing with `error` set. DescribeIdentification walks the result with a moving offset and
 * checks every length against what remains before reading it, so a short or overlong payload
 * yields a "malformed" line rather than a read past the end.
 */
#include "identify_requests.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "wire_bytes.h"

namespace dedalctl {
namespace {

// Longest finger list one "07" carries.
constexpr std::size_t kMaxRecords = 127;

// A file's bytes; "-" is none.
std::optional<Bytes> FileBytes(const std::string& path, std::string& error) {
  // "-" gives an empty byte list rather than an error.
  if (path == "-") return Bytes{};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ToLong(const std::string& s, long& v) {
  char* end = nullptr;
  v = std::strtol(s.c_str(), &end, 10);
  // Empty text and any trailing characters fail, so "12x" is refused.
  return !s.empty() && *end == 0;
}

std::uint32_t U32(ByteView p, std::size_t at) {
  // Little-endian: bytes 01 00 00 00 at `at` give 1.
  return static_cast<std::uint32_t>(p[at]) | static_cast<std::uint32_t>(p[at + 1]) << 8 |
         static_cast<std::uint32_t>(p[at + 2]) << 16 | static_cast<std::uint32_t>(p[at + 3]) << 24;
}

std::string Printable(ByteView bytes) {
  std::string s;
  for (std::uint8_t b : bytes)
    s.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
  return s;
}

}  // namespace

std::optional<Bytes> BuildAddRut(const std::vector<std::string>& words, std::size_t& consumed,
                                 std::string& error) {
  const char* usage = "addrut CLASE RUT DATOS-FILE [DEDO TEMPLATE-FILE INFO-FILE ...]";
  if (words.size() < 4) {
    error = usage;
    return std::nullopt;
  }
  std::size_t end = 4;
  // The records end at the first "+" word, which is left for the caller.
  while (end < words.size() && words[end] != "+")
    ++end;
  // The words after DATOS-FILE must come in threes; 6 record words make 2 records.
  if ((end - 4) % 3 != 0 || (end - 4) / 3 > kMaxRecords) {
    error = std::string(usage) + " (records in threes, at most 127)";
    return std::nullopt;
  }
  Bytes out = {'0', '7'};
  for (const std::string* text : {&words[1], &words[2]}) {
    out.insert(out.end(), text->begin(), text->end());
    out.push_back(0);
  }
  auto datos = FileBytes(words[3], error);
  if (!datos) return std::nullopt;
  PutBlob(out, *datos);
  // The record count fits one byte, since it is at most 127.
  out.push_back(static_cast<std::uint8_t>((end - 4) / 3));
  for (std::size_t i = 4; i < end; i += 3) {
    long dedo = 0;
    if (!ToLong(words[i], dedo) || dedo < -128 || dedo > 127) {
      error = "finger number -128..127: " + words[i];
      return std::nullopt;
    }
    auto tmpl = FileBytes(words[i + 1], error);
    // The info file is read only when the template was, and a failure in either returns with
    // `error` set by FileBytes.
    auto info = tmpl ? FileBytes(words[i + 2], error) : std::nullopt;
    if (!info) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(dedo));
    PutBlob(out, *tmpl);
    PutBlob(out, *info);
  }
  // Words 0 to end-1 were used; a "+" at `end` is not counted.
  consumed = end;
  return out;
}

std::optional<Bytes> BuildAuthenticate(const std::vector<std::string>& words, std::size_t& consumed,
                                       std::string& error) {
  long w = 0, h = 0, ts = 0;
  char* levelEnd = nullptr;
  // SECLEVEL must parse fully as a number; with fewer than three words levelEnd stays null and the
  // check below refuses.
  const double level = words.size() > 2 ? std::strtod(words[2].c_str(), &levelEnd) : 0.0;
  if (words.size() < 5 || !levelEnd || *levelEnd != 0 || words[2].empty() || !ToLong(words[3], w) ||
      !ToLong(words[4], h)) {
    error = "authenticate CLASE SECLEVEL W H [TS]";
    return std::nullopt;
  }
  consumed = 5;
  // TS is optional: a sixth word that is not a number is left as the next request's first word.
  if (words.size() > 5 && ToLong(words[5], ts)) consumed = 6;
  char head[24];
  // The code plus W and H as eight zero-padded digits each make 18 characters, and only those are
  // copied; each value is taken modulo 100000000, so W 192 gives "00000192".
  std::snprintf(head, sizeof head, "08%08ld%08ld", w % 100000000, h % 100000000);
  Bytes out(head, head + 18);
  PutDouble(out, level);
  // Without TS, 0 is sent.
  out.push_back(static_cast<std::uint8_t>(ts));
  out.insert(out.end(), words[1].begin(), words[1].end());
  out.push_back(0);
  return out;
}

std::string DescribeIdentification(ByteView p) {
  auto malformed = [&](const char* why) {
    return "11 identification result malformed (" + std::to_string(p.size()) + " bytes: " + why +
           ")";
  };
  // Offsets 12 to 15 hold nVerify, so 17 bytes is the least a result can have.
  if (p.size() < 17) return malformed("want at least 17 bytes");
  const std::uint32_t nVerify = U32(p, 12);
  // Exactly 17 bytes is the no-match form, whose last byte must be zero.
  if (p.size() == 17) {
    if (p[16] != 0) return malformed("no-match result without its zero byte");
    return "11 no match, nVerify=" + std::to_string(nVerify);
  }
  std::uint64_t bits = 0;
  // Bytes 3 to 10, little-endian, are the score's bit pattern, turned into a double below.
  for (int i = 7; i >= 0; --i)
    bits = bits << 8 | p[3 + static_cast<std::size_t>(i)];
  std::size_t at = 16;
  std::string rut;
  while (at < p.size() && p[at] != 0)
    rut.push_back(static_cast<char>(p[at++]));
  // The RUT must end in a zero byte inside the payload; `at` then points past that byte.
  if (at++ >= p.size()) return malformed("RUT without its zero byte");
  auto blob = [&](ByteView& out) {
    // Each blob is a 4-byte length and that many bytes; both are checked against what remains
    // before reading.
    if (p.size() - at < 4) return false;
    const std::uint32_t n = U32(p, at);
    at += 4;
    if (n > p.size() - at) return false;
    out = p.subspan(at, n);
    at += n;
    return true;
  };
  ByteView datos, info;
  // A finger byte must follow the data blob.
  if (!blob(datos) || at >= p.size()) return malformed("Datos past the end");
  // The finger byte is signed, so 0xFF reads as -1.
  const int dedo = static_cast<std::int8_t>(p[at++]);
  if (!blob(info)) return malformed("Info past the end");
  // Any byte after the info blob makes the result malformed.
  if (at != p.size()) return malformed("bytes left over");
  char head[160];
  std::snprintf(
      head, sizeof head, "11 match quality %d score %g '%c' nVerify=%u rut=%s", p[2],
      std::bit_cast<double>(bits), static_cast<char>(p[11]), nVerify,
      Printable(ByteView(reinterpret_cast<const std::uint8_t*>(rut.data()), rut.size())).c_str());
  return std::string(head) + " datos=" + std::to_string(datos.size()) + ":'" + Printable(datos) +
         "' dedo=" + std::to_string(dedo) + " info=" + std::to_string(info.size()) + ":'" +
         Printable(info) + "'";
}

}  // namespace dedalctl
