#pragma once
// The one reader of request fields. A client's payload is read as if one zero byte followed it
// (the short forms of the protocol rely on that: a 2-byte "10" reads its flag byte as 0), and
// never further: a field that would run past that byte gives its empty value (0, "", no bytes)
// and marks the request short, and every later field is empty too.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace service {

class CRequestReader {
 public:
  // Reads `payload` from `offset` on (2 skips a request's code digits).
  explicit CRequestReader(std::span<const std::uint8_t> payload, std::size_t offset = 0);

  // One byte.
  std::uint8_t Byte();
  // A little-endian 32-bit integer.
  std::int32_t Int32();
  std::uint32_t UInt32();
  // A little-endian IEEE-754 double.
  double Double();
  // 8 ASCII decimal digits, read as the C string-to-integer conversion does but never past them.
  long Decimal8();
  // A text up to its zero byte (taken too) or to the end of the payload.
  std::string Text();
  // An int32 length n, then n bytes: a view into the payload. A negative length, or one longer
  // than what is left, is short.
  std::span<const std::uint8_t> Blob();
  // The next n bytes, a view into the payload.
  std::span<const std::uint8_t> Bytes(std::size_t n);
  // Whether `count` items of at least `itemSize` bytes each can still follow (a counted list
  // whose count runs past the payload is refused before any item is read). A false answer
  // marks the request short.
  bool CanHold(std::int64_t count, std::size_t itemSize);
  // Everything left of the payload (not the zero byte after it).
  std::span<const std::uint8_t> Rest() const;

  std::size_t Offset() const { return at_; }
  // Bytes left to read, the zero byte after the payload included.
  std::size_t Left() const;
  // Whether a read ran past the end.
  bool Short() const { return short_; }

 private:
  // Takes n bytes into out (the zero byte after the payload counts as one); false when short.
  bool Take(std::size_t n, std::uint8_t* out);

  std::span<const std::uint8_t> payload_;
  std::size_t at_;
  bool short_ = false;
};

}  // namespace service
