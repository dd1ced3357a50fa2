#pragma once
// The picture buffer: a display image packed as an 8-bit grey BMP file, held behind room for a
// reply's code and the file's size, ready to be sent as a reply.
//
//   0  2 bytes  zero (the reply code goes here)
//   2  4 bytes  S, the size of the BMP file (little-endian)
//   6  S bytes  the BMP file: file and information headers, 256 grey palette entries (i, i, i, 0),
//               pixel rows bottom row first, each padded with zero bytes to a multiple of 4

#include <cstdint>
#include <span>
#include <vector>

// Largest width or height of a picture.
inline constexpr int kMaxPictureSide = 2048;

// The picture buffer of a display image of `width` x `height` grey bytes, rows top first
// without padding. Empty when a side is outside 1 .. kMaxPictureSide or `pixels` holds fewer
// than width x height bytes.
std::vector<std::uint8_t> MakePicture(std::span<const std::uint8_t> pixels, int width, int height);

// The BMP file inside a picture buffer: bytes 6 .. 6 + S, a view into `picture`. Empty when the
// buffer is shorter than 6 bytes or does not hold the S bytes it announces.
std::span<const std::uint8_t> PictureBmp(std::span<const std::uint8_t> picture);

// S, the size of the BMP file inside a picture buffer; 0 when PictureBmp would be empty.
std::uint32_t PictureSize(std::span<const std::uint8_t> picture);
