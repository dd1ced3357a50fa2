#pragma once
// 8-bit grey pictures read from and written to the file formats of public fingerprint sets.
// Shared by the engine's tools and tests, the WSQ tool and the synthetic-print generator.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace imageio {

// Largest width or height accepted from a file; larger headers are refused before allocation.
inline constexpr int kMaxSide = 16384;
// Largest file ReadImage loads into memory; larger files are refused before reading.
inline constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1} << 30;

// One grey picture: rows top first, one byte a pixel, no padding between rows.
struct GreyImage {
  int width = 0;
  int height = 0;
  int ppi = 0;  // pixels per inch as the file states it; 0 when unknown
  std::vector<std::uint8_t> pixels;

  bool empty() const { return width <= 0 || height <= 0; }
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Outcome of a read: ok() with the image, or a reason in English for people.
struct ReadResult {
  GreyImage image;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Reads PNG, PGM (P5 and P2, maxval up to 65535 scaled to 8 bits), BMP (1, 4, 8, 24 and 32 bits,
// bottom-up or top-down) or TIFF (8-bit grey or RGB, any compression libtiff reads), told apart
// by their first bytes. Colour is converted to grey (ITU-R BT.601 luma). Never throws; a
// truncated or malformed file gives an error.
// Also read: PNG palette, grey+alpha, RGBA and 16-bit (alpha is dropped, not blended); BMP
// version 4 and 5 headers and 32-bit bit-field masks (RLE is refused); TIFF 16-bit grey,
// min-is-white, palette, tiles, and whatever else libtiff's RGBA conversion handles. The first
// TIFF directory is read. ppi comes from PNG pHYs, BMP pixels per metre or TIFF XResolution
// (as written: the FVC sets say 72). A side outside 1..kMaxSide is refused before allocation.
// ReadImage refuses files larger than kMaxFileBytes; errors name the file. DecodeImage keeps no
// reference to `bytes`. Every function here may run on several threads at once (no shared state).
ReadResult ReadImage(const std::filesystem::path& file);
ReadResult DecodeImage(std::span<const std::uint8_t> bytes);

// Writers. Result: empty on success, otherwise the reason. PNG and BMP record ppi when known.
std::string WritePng(const std::filesystem::path& file, const GreyImage& image);
std::string WritePgm(const std::filesystem::path& file, const GreyImage& image);
std::string WriteBmp(const std::filesystem::path& file, const GreyImage& image);
// Chooses the writer by the file's extension (.png, .pgm, .bmp; case-insensitive).
std::string WriteImage(const std::filesystem::path& file, const GreyImage& image);

// Outcome of an encoding to memory: ok() with the whole file's bytes, or a reason.
struct EncodeResult {
  std::vector<std::uint8_t> bytes;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// The same files as the writers above, built in memory (the writers save exactly these bytes).
// An image is refused when a side is outside 1..kMaxSide or pixels.size() != width * height.
// PNG: 8-bit grey, pHYs when ppi > 0. PGM: P5, maxval 255. BMP: 8 bits with a 256-entry grey
// palette, rows bottom first, each padded to 4 bytes, pixels at byte 1078; ppi is stored as
// pixels per metre.
EncodeResult EncodePng(const GreyImage& image);
EncodeResult EncodePgm(const GreyImage& image);
EncodeResult EncodeBmp(const GreyImage& image);

}  // namespace imageio
