/*
 * Converts doubles to and from the file's decimal scaled numbers, and writes and reads big-endian
 * fields. ToScaled picks the largest exponent that fits the field, and ScaledValue inverts it. The
 * writers append to a growing vector, while the readers check the remaining length before moving
 * their position, so a failed read leaves the position unchanged.
 */
#include "format.h"

#include <cmath>

namespace wsq::detail {

namespace {
// The cap stops the exponent search for very small values.
constexpr int kMaxExponent = 20;
}

// The value is divided by ten once per exponent step; exponent 3 with value 1234 gives 1.234.
double ScaledValue(int exponent, std::uint32_t value) {
  double v = value;
  for (int i = 0; i < exponent; ++i)
    v /= 10.0;
  return v;
}

Scaled ToScaled(double x, std::uint32_t limit) {
  Scaled s;
  // Zero, negative and NaN inputs all give exponent 0 and value 0.
  if (!(x > 0)) return s;
  double lim = limit;
  // Values at or above the limit saturate to the limit with exponent 0.
  if (x >= lim) {
    s.value = limit;
    return s;
  }
  int e = 0;
  double scaled = x;
  // For x = 0.5 and the 16-bit limit, scaling runs 5, 50, 500, 5000, 50000; 500000 would not fit,
  // so the result is exponent 5 and value 50000.
  while (e < kMaxExponent && std::round(scaled * 10.0) < lim) {
    scaled *= 10.0;
    ++e;
  }
  s.exponent = static_cast<std::uint8_t>(e);
  s.value = static_cast<std::uint32_t>(std::round(scaled));
  return s;
}

double RoundTripScaled(double x, std::uint32_t limit) {
  Scaled s = ToScaled(x, limit);
  return ScaledValue(s.exponent, s.value);
}

void ByteWriter::Put16(std::uint32_t v) {
  bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
  bytes_.push_back(static_cast<std::uint8_t>(v));
}

void ByteWriter::Put32(std::uint32_t v) {
  Put16(v >> 16);
  Put16(v & 0xFFFF);
}

void ByteWriter::PutScaled16(double x) {
  Scaled s = ToScaled(x, kLimit16);
  Put8(s.exponent);
  Put16(s.value);
}

bool ByteReader::Get8(std::uint8_t& v) {
  if (remaining() < 1) return false;
  v = bytes_[pos_++];
  return true;
}

bool ByteReader::Get16(std::uint16_t& v) {
  if (remaining() < 2) return false;
  v = static_cast<std::uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
  pos_ += 2;
  return true;
}

bool ByteReader::Get32(std::uint32_t& v) {
  std::uint16_t hi = 0;
  std::uint16_t lo = 0;
  // The length is checked up front so that the two Get16 calls cannot fail partway and leave the
  // position half advanced.
  if (remaining() < 4) return false;
  Get16(hi);
  Get16(lo);
  v = (std::uint32_t{hi} << 16) | lo;
  return true;
}

bool ByteReader::GetScaled16(double& v) {
  std::uint8_t e = 0;
  std::uint16_t value = 0;
  if (remaining() < 3) return false;
  Get8(e);
  Get16(value);
  v = ScaledValue(e, value);
  return true;
}

bool ByteReader::Skip(std::size_t n) {
  if (remaining() < n) return false;
  pos_ += n;
  return true;
}

}  // namespace wsq::detail
