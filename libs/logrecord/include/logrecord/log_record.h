#pragma once
// One trace line as the log viewer takes it: a copy-data block with identifier kLogRecordId.
//
//   offset  width  content
//        0      4  uint32 0
//        4      1  1
//        5      1  0x58 ("X")
//        6      2  reserved (written as 0)
//        8      4  int32 time of the call, seconds since 1970-01-01 UTC
//       12      2  uint16 n, the text length in bytes
//       14      2  uint16 0
//       16      2  uint16 0x77
//       18      2  uint16 0
//       20      n  the text, Windows-1252, no terminator
//     20+n      4  reserved (written as 0)
// All integers are little-endian.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace logrecord {

inline constexpr std::uint32_t kLogRecordId = 0x00CC10FF;
inline constexpr std::size_t kMaxLogText = 255;
inline constexpr std::size_t kLogRecordOverhead = 24;

// The record for a text; a text longer than kMaxLogText bytes is cut to it.
std::vector<std::uint8_t> EncodeLogRecord(std::int32_t time, std::string_view text);

struct LogRecord {
  std::int32_t time = 0;
  std::string text;  // Windows-1252 bytes
};

// Reads a record; nothing when the block is not one (wrong size, markers or length).
std::optional<LogRecord> DecodeLogRecord(std::span<const std::uint8_t> block);

}  // namespace logrecord
