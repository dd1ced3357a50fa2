#pragma once
// The byte-to-text mapping of the envelope: each byte b becomes c = (b + 42) mod 256, written as
// "=" and (c + 64) mod 256 when c is 0x00, 0x09, 0x0A, 0x0D, 0x20 or "=", else as c alone. No
// line breaks, no header or trailer lines.

#include <cstddef>
#include <cstdint>

#include "cmensaje/buffer.h"

// The mapped text (zero-terminated); capacity reserved for twice the input. Empty when the
// result could pass CBuffer::kMaxBytes.
CBuffer yEncode(const std::uint8_t* data, std::size_t n);

// The reverse: "=" and the next character e give (e - 64 - 42) mod 256, any other character c
// gives (c - 42) mod 256; CR and LF are not skipped. A final "=" with nothing after it is
// dropped.
CBuffer yDecode(const std::uint8_t* text, std::size_t n);
