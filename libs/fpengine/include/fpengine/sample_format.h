#pragma once
// The reader's sample: the bytes a reader delivers for one capture and the engine reads.
//
// Layout (all integers little-endian):
//   offset 0  4 bytes  magic "FPSM"
//   offset 4  1 byte   format version (kSampleVersion)
//   offset 5  1 byte   header size in bytes (kSampleHeaderSize)
//   offset 6  2 bytes  reserved, zero
//   offset 8  2 bytes  width in pixels
//   offset 10 2 bytes  height in pixels
//   offset 12 2 bytes  resolution in pixels per inch
//   offset 14 2 bytes  reserved, zero
//   offset 16          width x height grey bytes (0 black .. 255 white), rows top first, no padding
// A sample is exactly kSampleHeaderSize + width x height bytes long.
//
// Header-only and free of other project dependencies so that the reader library can share it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fpsample {

inline constexpr std::uint8_t kSampleMagic[4] = {'F', 'P', 'S', 'M'};
inline constexpr std::uint8_t kSampleVersion = 1;
inline constexpr std::size_t kSampleHeaderSize = 16;
// Limits that every sample meets; larger or smaller values are refused before any allocation.
inline constexpr int kSampleMinSide = 1;
inline constexpr int kSampleMaxSide = 2048;  // a 4-inch square at 500 ppi fits
inline constexpr int kSampleMinPpi = 100;
inline constexpr int kSampleMaxPpi = 2000;

struct SampleHeader {
  int width = 0;
  int height = 0;
  int ppi = 0;
};

// A view of a parsed sample. The pixel span points into the bytes given to ParseSample and
// lives as long as they do.
struct SampleView {
  SampleHeader header;
  std::span<const std::uint8_t> pixels;  // width x height bytes, rows top first
};

// Checks magic, version, header size, limits and the exact total length. Returns the view, or
// nothing when any check fails. Never reads outside `bytes`.
inline std::optional<SampleView> ParseSample(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSampleHeaderSize) return std::nullopt;
  for (int i = 0; i < 4; ++i) {
    if (bytes[i] != kSampleMagic[i]) return std::nullopt;
  }
  if (bytes[4] != kSampleVersion || bytes[5] != kSampleHeaderSize) return std::nullopt;
  auto u16 = [&](std::size_t at) { return static_cast<int>(bytes[at] | (bytes[at + 1] << 8)); };
  SampleHeader h{u16(8), u16(10), u16(12)};
  if (h.width < kSampleMinSide || h.width > kSampleMaxSide || h.height < kSampleMinSide ||
      h.height > kSampleMaxSide || h.ppi < kSampleMinPpi || h.ppi > kSampleMaxPpi) {
    return std::nullopt;
  }
  const std::size_t pixel_count = static_cast<std::size_t>(h.width) * h.height;
  if (bytes.size() != kSampleHeaderSize + pixel_count) return std::nullopt;
  return SampleView{h, bytes.subspan(kSampleHeaderSize, pixel_count)};
}

// Builds a sample. Returns nothing when the header is outside the limits or `pixels` does not
// hold exactly width x height bytes.
inline std::optional<std::vector<std::uint8_t>> BuildSample(const SampleHeader& h,
                                                            std::span<const std::uint8_t> pixels) {
  if (h.width < kSampleMinSide || h.width > kSampleMaxSide || h.height < kSampleMinSide ||
      h.height > kSampleMaxSide || h.ppi < kSampleMinPpi || h.ppi > kSampleMaxPpi) {
    return std::nullopt;
  }
  const std::size_t pixel_count = static_cast<std::size_t>(h.width) * h.height;
  if (pixels.size() != pixel_count) return std::nullopt;
  std::vector<std::uint8_t> out(kSampleHeaderSize + pixel_count, 0);
  for (int i = 0; i < 4; ++i)
    out[i] = kSampleMagic[i];
  out[4] = kSampleVersion;
  out[5] = static_cast<std::uint8_t>(kSampleHeaderSize);
  auto put16 = [&](std::size_t at, int v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  };
  put16(8, h.width);
  put16(10, h.height);
  put16(12, h.ppi);
  std::copy(pixels.begin(), pixels.end(), out.begin() + kSampleHeaderSize);
  return out;
}

}  // namespace fpsample
