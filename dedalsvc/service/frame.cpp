/*
 * Reads and writes the 12-byte frame header. ParseLengthField turns the 8 ASCII length bytes into
 * a signed value without reading past them. FrameHeader writes a length back, zero-padded and
 * followed by the reserved bytes. CutFrame reads the length at a buffer's start and tells whether
 * a whole frame is there.
 */
#include "frame.h"

#include <cassert>
#include <cstdio>

namespace service {

long ParseLengthField(std::span<const std::uint8_t> field) {
  assert(field.size() >= kLengthFieldSize);
  std::size_t i = 0;
  // Blanks are the space and tab through carriage return, as the C locale counts them.
  auto isBlank = [](std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < kLengthFieldSize && isBlank(field[i]))
    ++i;
  bool negative = false;
  if (i < kLengthFieldSize && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  long value = 0;  // at most 8 digits: no overflow
  // The digit run stops at the first non-digit: "12ab    " gives 12, and eight blanks give 0.
  for (; i < kLengthFieldSize && field[i] >= '0' && field[i] <= '9'; ++i)
    value = value * 10 + (field[i] - '0');
  return negative ? -value : value;
}

std::array<std::uint8_t, kFrameHeaderSize> FrameHeader(std::size_t n) {
  assert(n <= static_cast<std::size_t>(kMaxFrameLengthField));
  std::array<std::uint8_t, kFrameHeaderSize> header{};
  char digits[kLengthFieldSize + 1];
  // The 9-byte buffer holds the 8 digits and snprintf's terminating zero; n = 5 gives "00000005".
  std::snprintf(digits, sizeof digits, "%08lu", static_cast<unsigned long>(n));
  for (std::size_t i = 0; i < kLengthFieldSize; ++i)
    header[i] = static_cast<std::uint8_t>(digits[i]);
  for (std::size_t i = kLengthFieldSize; i < kFrameHeaderSize; ++i)
    header[i] = kReservedByte;
  return header;
}

FrameCut CutFrame(std::span<const std::uint8_t> buffer, std::size_t maxPayload) {
  FrameCut cut;
  if (buffer.size() < kFrameHeaderSize) return cut;
  cut.lengthField = ParseLengthField(buffer);
  // "-0000001" reads as -1 and is malformed, as is any length above maxPayload.
  if (cut.lengthField < 0 || static_cast<unsigned long>(cut.lengthField) > maxPayload) {
    cut.scan = FrameScan::kMalformed;
    return cut;
  }
  cut.payloadLength = static_cast<std::size_t>(cut.lengthField);
  // A length field of 20 makes a 32-byte frame, so a 30-byte buffer is still kNeedMore.
  cut.frameSize = kFrameHeaderSize + cut.payloadLength;
  cut.scan = buffer.size() >= cut.frameSize ? FrameScan::kComplete : FrameScan::kNeedMore;
  return cut;
}

}  // namespace service
