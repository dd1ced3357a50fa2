#pragma once
// Reads a processing request (code 17) into the sub-command, its flags and its arguments.
//
// The sub-command and flags bytes read as if a zero byte followed the payload ("17" alone is
// sub-command 0). Arguments are read only for the sub-commands that take them, and must all be
// there, without the zero byte after the payload: a request whose arguments are missing or cut
// (by as little as one byte) is marked Short (nothing else is read),
// and so is one whose counted list (patterns, templates, identifiers) announces more items than
// the rest of the payload can hold, before any item is read.

#include <cstdint>
#include <span>
#include <string>

#include "proc_request.h"

namespace service {

// Views in the result live as long as `payload`.
ProcRequest ReadProcRequest(std::span<const std::uint8_t> payload);

// The fields of a pattern-conversion request (code 19), each read only within the payload.
struct ConvertPatronRequest {
  std::string From;
  std::int32_t SourceSize = 0;  // as announced
  std::string To;               // empty when the source runs past the payload
};
ConvertPatronRequest ReadConvertPatronRequest(std::span<const std::uint8_t> payload);

}  // namespace service
