/*
 * Reads a request payload field by field from a moving offset, with a short flag that stays set
 * once raised and empties every later read. Fixed-size reads go through Take, which serves index
 * payload.size() as a zero byte. Text may end on that byte, while Bytes and Blob only view real
 * payload bytes. CanHold weighs a list's count against what is left before any item is read.
 */
#include "request_reader.h"

#include <array>
#include <bit>

#include "frame.h"

namespace service {

CRequestReader::CRequestReader(std::span<const std::uint8_t> payload, std::size_t offset)
    : payload_(payload), at_(offset) {
  // at_ may reach size()+1, just past the zero byte; a 3-byte payload opened at offset 5 is
  // clamped to 4 and marked short.
  if (at_ > payload_.size() + 1) {
    at_ = payload_.size() + 1;
    short_ = true;
  }
}

std::size_t CRequestReader::Left() const {
  return short_ ? 0 : payload_.size() + 1 - at_;
}

bool CRequestReader::Take(std::size_t n, std::uint8_t* out) {
  // A failed take consumes nothing and leaves out as the caller initialized it.
  if (short_ || n > Left()) {
    short_ = true;
    return false;
  }
  for (std::size_t i = 0; i < n; ++i, ++at_)
    out[i] = at_ < payload_.size() ? payload_[at_] : 0;
  return true;
}

std::uint8_t CRequestReader::Byte() {
  std::uint8_t b = 0;
  return Take(1, &b) ? b : 0;
}

std::uint32_t CRequestReader::UInt32() {
  std::array<std::uint8_t, 4> b{};
  if (!Take(b.size(), b.data())) return 0;
  // Bytes 01 02 00 00 give 0x0201, which is 513.
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::int32_t CRequestReader::Int32() {
  return static_cast<std::int32_t>(UInt32());
}

double CRequestReader::Double() {
  std::array<std::uint8_t, 8> b{};
  if (!Take(b.size(), b.data())) return 0.0;
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i)
    bits = bits << 8 | b[static_cast<std::size_t>(i)];
  return std::bit_cast<double>(bits);
}

long CRequestReader::Decimal8() {
  std::array<std::uint8_t, kLengthFieldSize> b{};
  if (!Take(b.size(), b.data())) return 0;
  return ParseDecimal8(b);
}

std::string CRequestReader::Text() {
  if (short_ || Left() == 0) {
    short_ = true;
    return {};
  }
  std::size_t end = at_;
  // at_ then lands past the zero byte, or at size()+1 when the text ran to the end, so any later
  // fixed read finds nothing left.
  while (end < payload_.size() && payload_[end] != 0)
    ++end;
  std::string text;
  if (end > at_) text.assign(reinterpret_cast<const char*>(payload_.data() + at_), end - at_);
  at_ = end + 1;  // the zero byte, or the one after the payload
  return text;
}

std::span<const std::uint8_t> CRequestReader::Bytes(std::size_t n) {
  // Only bytes of the payload itself can be viewed.
  if (short_ || at_ > payload_.size() || n > payload_.size() - at_) {
    short_ = true;
    return {};
  }
  auto bytes = payload_.subspan(at_, n);
  at_ += n;
  return bytes;
}

std::span<const std::uint8_t> CRequestReader::Blob() {
  std::int32_t n = Int32();
  if (n < 0) {
    short_ = true;
    return {};
  }
  return Bytes(static_cast<std::size_t>(n));
}

bool CRequestReader::CanHold(std::int64_t count, std::size_t itemSize) {
  if (short_ || count < 0) {
    short_ = true;
    return false;
  }
  std::size_t left = Left();
  // Dividing avoids overflowing count * itemSize: 3 items of 8 bytes with 20 bytes left fail,
  // since 20 / 8 is 2.
  if (itemSize != 0 && static_cast<std::uint64_t>(count) > left / itemSize) {
    short_ = true;
    return false;
  }
  return true;
}

std::span<const std::uint8_t> CRequestReader::Rest() const {
  if (short_ || at_ >= payload_.size()) return {};
  return payload_.subspan(at_);
}

}  // namespace service
