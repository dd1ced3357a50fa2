#pragma once
// Replies of the processing requests read for people. The "00" records differ by the
// sub-command they answer, so the caller says which; every field is taken only after the reply
// was found exactly as long as its lengths say.

#include <cstdint>
#include <optional>

#include "replies.h"

namespace dedalctl {

// The reply to sub-command `sub` (0 for the conversion request 19) on one line; replies of
// other kinds as DescribeReply describes them.
std::string DescribeProcReply(int sub, ByteView payload);

// The fields shared by the "18" record and the "00" records of lists and patterns: status,
// value (a pattern's id), and the bytes behind the length (a text, list entries or a wire
// template). Nothing when the reply is not 17 bytes plus that length.
struct ProcRecord {
  std::int32_t Status = 0;
  std::int32_t Value = 0;
  ByteView Bytes;
};
std::optional<ProcRecord> ReadProcRecord(ByteView payload);

}  // namespace dedalctl
