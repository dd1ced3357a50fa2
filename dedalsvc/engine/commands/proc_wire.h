#pragma once
// The byte layout shared by the processing command's files: reply codes, statuses and sizes,
// and the little-endian writers. Only the proc*.cpp files include it.

#include <cstdint>
#include <vector>

#include "le_bytes.h"

namespace procwire {

inline constexpr int kReplyProcRecord = 18;
inline constexpr int kReplySampleAnnounced = 16;

// Status of the "18" record.
inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusError = 1;
// Status of a verify result.
inline constexpr std::int32_t kVerifyMatched = 0;
inline constexpr std::int32_t kVerifyNotMatched = 1;
inline constexpr std::int32_t kVerifyNoBest = 4;
inline constexpr std::int32_t kVerifyNothingToVerify = 8;

// Room in front of an exported pattern: code, two zero bytes, status, pattern id.
inline constexpr std::size_t kPatronReplyHead = 12;
// One entry of a list reply: the match flag and the score.
inline constexpr std::size_t kListEntry = 9;

inline void PutCode(std::vector<std::uint8_t>& out, int code) {
  out.push_back(static_cast<std::uint8_t>('0' + code / 10));
  out.push_back(static_cast<std::uint8_t>('0' + code % 10));
}

using lebytes::PutDouble;
using lebytes::PutU32;

}  // namespace procwire
