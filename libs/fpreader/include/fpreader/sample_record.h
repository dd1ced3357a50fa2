#pragma once
// The record of a completed sample that reader notification code 0 carries (lParam points to
// it): a 32-bit byte count, then a pointer to the bytes. The reader library hands it out and
// takes it back with RdrBufferFree; the bytes are the sample (fpengine/sample_format.h).
//
// Header-only and free of other dependencies so that the reader library, the driver and the
// command service can all include it.

#include <cstdint>

struct CSampleRecord {
  std::uint32_t nBytes = 0;
  const std::uint8_t* pBytes = nullptr;
};
