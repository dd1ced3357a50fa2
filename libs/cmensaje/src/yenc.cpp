/*
 * Turns bytes into text by adding 42 modulo 256. Results that are NUL, tab, LF, CR, space or '='
 * are escaped as '=' followed by the byte plus 64. yDecode reverses both steps.
 */
#include "cmensaje/yenc.h"

namespace {
constexpr std::uint8_t kShift = 42;
constexpr std::uint8_t kEscape = '=';
constexpr std::uint8_t kEscapeShift = 64;

constexpr bool Escaped(std::uint8_t c) {
  return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || c == kEscape;
}
}  // namespace

CBuffer yEncode(const std::uint8_t* data, std::size_t n) {
  // At worst every byte is escaped and the output doubles, so inputs over half the limit give
  // CBuffer(0).
  if (n > CBuffer::kMaxBytes / 2) return CBuffer(0);
  CBuffer out(2 * n);
  std::uint8_t* const start = out.Extend(2 * n);
  std::uint8_t* w = start;
  for (std::size_t i = 0; i < n; ++i) {
    // Byte 0xD6 + 42 wraps to 0x00. It is escaped as '=' followed by 0x40, which decodes as 0x40 -
    // 64 - 42 = 0xD6.
    const auto c = static_cast<std::uint8_t>(data[i] + kShift);
    if (Escaped(c)) {
      *w++ = kEscape;
      *w++ = static_cast<std::uint8_t>(c + kEscapeShift);
    } else {
      *w++ = c;
    }
  }
  // Keeps only what was written, which lies between n and 2n bytes.
  out.Truncate(static_cast<std::size_t>(w - start));
  return out;
}

CBuffer yDecode(const std::uint8_t* text, std::size_t n) {
  CBuffer out(n);
  std::uint8_t* const start = out.Extend(n);
  // If Extend gives no room, the empty buffer is returned.
  if (start == nullptr) return out;
  std::uint8_t* w = start;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = text[i];
    if (c == kEscape) {
      // A trailing '=' with nothing after it is dropped.
      if (++i == n) break;
      c = static_cast<std::uint8_t>(text[i] - kEscapeShift);
    }
    *w++ = static_cast<std::uint8_t>(c - kShift);
  }
  out.Truncate(static_cast<std::size_t>(w - start));
  return out;
}
