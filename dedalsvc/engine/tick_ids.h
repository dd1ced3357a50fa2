#pragma once
// Identifiers of samples and patterns: the 32-bit millisecond tick count at creation, which
// clients echo back in later requests; never the same twice within the process.

#include <cstdint>

// The tick count now, or the last identifier given plus one when the tick count has not moved
// past it (two creations within one millisecond, or a clock that stepped back).
std::uint32_t NextTickId();

// The 32-bit millisecond tick count (time since boot, wrapping after about 49.7 days).
std::uint32_t TickCount();
