#pragma once
// The frame of the local command protocol, both directions: 8 ASCII decimal digits with the
// payload length, 4 reserved bytes (0xCC when we send), then the payload.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace service {

inline constexpr std::size_t kFrameHeaderSize = 12;
inline constexpr std::size_t kLengthFieldSize = 8;
inline constexpr std::uint8_t kReservedByte = 0xCC;
// The largest length 8 decimal digits can carry.
inline constexpr long kMaxFrameLengthField = 99999999;

// The length field read as the C string-to-integer conversion does (leading blanks, an optional
// sign, then digits up to the first other byte; no digits gives 0), but never past its 8 bytes.
// REQUIRES: field.size() >= kLengthFieldSize.
long ParseLengthField(std::span<const std::uint8_t> field);

// A 8-digit ASCII decimal field of a request (picture width and height), read like the length
// field. REQUIRES: field.size() >= 8.
inline long ParseDecimal8(std::span<const std::uint8_t> field) {
  return ParseLengthField(field);
}

// The header for a payload of n bytes. REQUIRES: n <= kMaxFrameLengthField.
std::array<std::uint8_t, kFrameHeaderSize> FrameHeader(std::size_t n);

// Where a buffer stands: a complete frame at its start, a frame still arriving, or a header the
// connection cannot go on from (negative length or one above the cap).
enum class FrameScan { kComplete, kNeedMore, kMalformed };

struct FrameCut {
  FrameScan scan = FrameScan::kNeedMore;
  std::size_t payloadLength = 0;  // kComplete, and kNeedMore once the header is there
  std::size_t frameSize = 0;      // header + payload; 0 while the header is incomplete
  long lengthField = 0;           // the value read, for traces (kMalformed included)
};

// Looks at the frame at the start of `buffer`. A length above `maxPayload` is malformed.
FrameCut CutFrame(std::span<const std::uint8_t> buffer, std::size_t maxPayload);

}  // namespace service
