#pragma once
// Blocks the library hands out to its callers (identity arrays, sample records). Each is
// released with RdrBufferFree; RdrBuffersOutstanding counts those not yet released.

#include <cstddef>

namespace fpreader {

// A handed-out block of `size` bytes (at least one), aligned for any type; null when out of
// memory.
void* AllocBuffer(std::size_t size);

}  // namespace fpreader
