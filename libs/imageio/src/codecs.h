#pragma once
// The per-format decoders and encoders behind grey_image.h, and the small conversions they share.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "imageio/grey_image.h"

namespace imageio::detail {

// Decoders: the whole file in `bytes`, already told apart by its magic bytes.
ReadResult DecodePng(std::span<const std::uint8_t> bytes);
ReadResult DecodePgm(std::span<const std::uint8_t> bytes);
ReadResult DecodeBmp(std::span<const std::uint8_t> bytes);
ReadResult DecodeTiff(std::span<const std::uint8_t> bytes);

// Encoders. REQUIRES: CheckImage(image) is empty.
EncodeResult EncodeCheckedPng(const GreyImage& image);
EncodeResult EncodeCheckedPgm(const GreyImage& image);
EncodeResult EncodeCheckedBmp(const GreyImage& image);

// Empty when the image can be written, otherwise the reason.
std::string CheckImage(const GreyImage& image);

inline ReadResult Failure(std::string reason) {
  ReadResult result;
  result.error = std::move(reason);
  return result;
}

inline bool SideInRange(std::int64_t side) {
  return side >= 1 && side <= kMaxSide;
}

// Pixel count of an image whose sides passed SideInRange (cannot overflow).
inline std::size_t PixelCount(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// ITU-R BT.601 luma, rounded.
inline std::uint8_t Luma(unsigned red, unsigned green, unsigned blue) {
  return static_cast<std::uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}

// A sample in 0..maxval mapped to 0..255, rounded; samples above maxval give 255.
inline std::uint8_t ScaleToByte(std::uint32_t value, std::uint32_t maxval) {
  if (value >= maxval) return 255;
  return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + maxval / 2) / maxval);
}

inline constexpr double kMetresPerInch = 0.0254;

// Resolution in pixels per metre (as PNG and BMP store it) to pixels per inch; 0 when unknown
// or beyond any real scanner.
inline int PpiFromPixelsPerMetre(std::int64_t pixels_per_metre) {
  constexpr std::int64_t kMaxPixelsPerMetre = 100'000'000;
  if (pixels_per_metre <= 0 || pixels_per_metre > kMaxPixelsPerMetre) return 0;
  return static_cast<int>(static_cast<double>(pixels_per_metre) * kMetresPerInch + 0.5);
}

// Pixels per inch to pixels per metre, rounded; 0 for unknown (ppi <= 0).
inline std::uint32_t PixelsPerMetreFromPpi(int ppi) {
  constexpr int kMaxPpi = 1'000'000;
  if (ppi <= 0) return 0;
  if (ppi > kMaxPpi) ppi = kMaxPpi;
  return static_cast<std::uint32_t>(ppi / kMetresPerInch + 0.5);
}

// Bounded little- and big-endian reads. REQUIRES: offset + size of the value <= bytes.size().
inline std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}
inline std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace imageio::detail
