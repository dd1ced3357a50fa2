/*
 * Writes and reads the fixed record laid out in the header. Little-endian helpers put and get 16-
 * and 32-bit fields at byte offsets. Encoding zero-fills a buffer of the final size and then sets
 * the markers, time, length and text. Decoding checks the size, the markers and the length before
 * it copies anything out.
 */
#include "logrecord/log_record.h"

#include <algorithm>

namespace logrecord {
namespace {

void Put16(std::vector<std::uint8_t>& r, std::size_t at, std::uint16_t v) {
  r[at] = static_cast<std::uint8_t>(v);
  r[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i)
    r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

constexpr std::size_t kTextAt = 20;

}  // namespace

std::vector<std::uint8_t> EncodeLogRecord(std::int32_t time, std::string_view text) {
  const std::size_t n = std::min(text.size(), kMaxLogText);
  // The zero fill already covers the reserved bytes 6–7 and the trailing 4 bytes. For example, a
  // 300-byte text gives n = 255 and a 279-byte record.
  std::vector<std::uint8_t> r(n + kLogRecordOverhead, 0);
  Put32(r, 0, 0);
  r[4] = 1;
  r[5] = 0x58;
  Put32(r, 8, static_cast<std::uint32_t>(time));
  // n is at most kMaxLogText here, so the 16-bit cast never truncates.
  Put16(r, 12, static_cast<std::uint16_t>(n));
  Put16(r, 14, 0);
  Put16(r, 16, 0x77);
  Put16(r, 18, 0);
  std::copy_n(text.begin(), n, r.begin() + kTextAt);
  return r;
}

std::optional<LogRecord> DecodeLogRecord(std::span<const std::uint8_t> block) {
  if (block.size() < kLogRecordOverhead) return std::nullopt;
  // Only these fields are checked; bytes 6–7, 14, 18 and the trailing 4 may hold anything.
  if (Get32(block, 0) != 0 || block[4] != 1 || block[5] != 0x58 || Get16(block, 16) != 0x77) {
    return std::nullopt;
  }
  const std::size_t n = Get16(block, 12);
  // The size must match exactly, so a 5-byte text needs a 29-byte block. n itself is not limited
  // to kMaxLogText on this side.
  if (n + kLogRecordOverhead != block.size()) return std::nullopt;
  LogRecord record;
  record.time = static_cast<std::int32_t>(Get32(block, 8));
  record.text.assign(block.begin() + kTextAt, block.begin() + kTextAt + n);
  return record;
}

}  // namespace logrecord
