#pragma once
// zlib streams (zlib header, not raw, not gzip) over the envelope's buffers.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "cmensaje/buffer.h"

// Plain records above this size are neither compressed nor inflated.
inline constexpr std::size_t kMaxPlainBytes = std::size_t{64} << 20;
// zlib works through output windows of this size.
inline constexpr std::size_t kZlibWindow = 20480;

// One zlib stream (default level) over the concatenation of the pieces. Fails (nullopt) when
// zlib cannot be set up or reports an error, or the pieces together pass kMaxPlainBytes.
std::optional<CBuffer> Comprime(std::initializer_list<std::span<const std::uint8_t>> pieces);

// Inflates a zlib stream. Stops at the end of the stream or when the input is used up (a
// truncated stream gives what was decoded so far). Fails on a missing dictionary, damaged data,
// lack of memory, or output beyond kMaxPlainBytes.
std::optional<CBuffer> Expande(const std::uint8_t* data, std::size_t n);
