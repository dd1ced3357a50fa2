#pragma once
// Converting a BMP picture (the file inside a picture buffer) to WSQ through the WSQ library.

#include <cstdint>
#include <span>
#include <vector>

inline constexpr int kWsqReverseRows = 1;  // top row first (a BMP stores the bottom row first)
inline constexpr int kWsqMirrorRows = 2;   // every row reversed

// The WSQ bytes of an uncompressed 8-bit BMP file (`bmp` from its "BM" on), with the rows in
// file order (bottom first) unless `flags` holds kWsqReverseRows, each row reversed when it
// holds kWsqMirrorRows. Loads the WSQ library when none is loaded. Empty when there is no
// library, the library has no WSQEncode (or WSQFree), the BMP is malformed (headers cut,
// not 8 bits per pixel, a side outside 1 .. kMaxPictureSide, pixel rows past its end) or the
// encoder fails. `bmp` is only read.
std::vector<std::uint8_t> BmpToWsq(std::span<const std::uint8_t> bmp, int flags);
