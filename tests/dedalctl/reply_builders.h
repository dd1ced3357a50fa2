#pragma once
// Replies as the service frames them, for the dedalctl tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dedalctl_test {

using Bytes = std::vector<std::uint8_t>;

inline void PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// CODE, a 32-bit size, the bytes ("02", "09", "15").
inline Bytes Sized(const std::string& code, const Bytes& body) {
  Bytes out = Text(code);
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// An 8-bit grey BMP file of width x height (rows padded to 4 bytes), pixels all `grey`.
inline Bytes Bmp(int width, int height, std::uint8_t grey = 0x80) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) + 3) / 4 * 4;
  const std::uint32_t size = 1078 + stride * static_cast<std::uint32_t>(height);
  Bytes b = Text("BM");
  PutU32(b, size);
  PutU32(b, 0);
  PutU32(b, 1078);
  PutU32(b, 40);
  PutU32(b, static_cast<std::uint32_t>(width));
  PutU32(b, static_cast<std::uint32_t>(height));
  b.insert(b.end(), {1, 0, 8, 0});  // planes, bits per pixel
  PutU32(b, 0);
  PutU32(b, stride * static_cast<std::uint32_t>(height));
  for (int i = 0; i < 4; ++i)
    PutU32(b, 0);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c)
      b.push_back(static_cast<std::uint8_t>(i));
    b.push_back(0);
  }
  b.resize(size, grey);
  return b;
}

// "03", quality digit, count digit, then per template the score and its mark.
inline Bytes Verified(char quality, const std::vector<std::pair<double, char>>& results) {
  Bytes out = Text("03");
  out.push_back(static_cast<std::uint8_t>(quality));
  out.push_back(static_cast<std::uint8_t>('0' + results.size()));
  for (const auto& [score, mark] : results) {
    std::uint64_t bits;
    std::memcpy(&bits, &score, sizeof bits);
    for (int i = 0; i < 8; ++i)
      out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    out.push_back(static_cast<std::uint8_t>(mark));
    out.push_back(' ');
  }
  return out;
}

// "05", the letter, then the template in wire form (its length, its bytes).
inline Bytes Registered(char letter, const Bytes& cipher) {
  Bytes out = Text("05");
  out.push_back(static_cast<std::uint8_t>(letter));
  PutU32(out, static_cast<std::uint32_t>(cipher.size()));
  out.insert(out.end(), cipher.begin(), cipher.end());
  return out;
}

inline Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

}  // namespace dedalctl_test
