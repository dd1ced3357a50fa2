#include "picture.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::size_t kBmpAt = 6;          // the BMP file's place in the buffer
constexpr std::uint32_t kFileHeader = 14;  // "BM", size, two reserved words, pixel offset
constexpr std::uint32_t kInfoHeader = 40;  // the information header
constexpr std::uint32_t kPaletteBytes = 256 * 4;
constexpr std::uint32_t kPixelOffset = kFileHeader + kInfoHeader + kPaletteBytes;  // 1078

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::vector<std::uint8_t> MakePicture(std::span<const std::uint8_t> pixels, int width, int height) {
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return {};
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t h = static_cast<std::uint64_t>(height);
  if (pixels.size() < w * h) return {};
  const std::uint64_t stride = (w + 3) & ~std::uint64_t{3};
  const std::uint64_t imageBytes = stride * h;
  const std::uint64_t fileBytes = kPixelOffset + imageBytes;  // S; below 17 MB at 2048 x 2048

  std::vector<std::uint8_t> picture(kBmpAt + fileBytes, 0);
  std::uint8_t* bmp = picture.data() + kBmpAt;
  Put32(picture.data() + 2, static_cast<std::uint32_t>(fileBytes));

  bmp[0] = 'B';
  bmp[1] = 'M';
  Put32(bmp + 2, static_cast<std::uint32_t>(fileBytes));
  Put32(bmp + 10, kPixelOffset);  // the two reserved words before it stay zero

  std::uint8_t* info = bmp + kFileHeader;
  Put32(info, kInfoHeader);
  Put32(info + 4, static_cast<std::uint32_t>(width));
  Put32(info + 8, static_cast<std::uint32_t>(height));  // positive: rows stored bottom first
  Put16(info + 12, 1);                                  // planes
  Put16(info + 14, 8);                                  // bits per pixel
  Put32(info + 20, static_cast<std::uint32_t>(imageBytes));
  // No compression, no resolution, all 256 colours: the remaining fields stay zero.

  std::uint8_t* palette = info + kInfoHeader;
  for (std::uint32_t i = 0; i < 256; ++i) {
    const auto grey = static_cast<std::uint8_t>(i);
    std::fill_n(palette + 4 * i, 3, grey);  // blue, green, red; the fourth byte stays zero
  }

  // Display row i (0 = top) is file row height - 1 - i; the padding bytes stay zero.
  std::uint8_t* rows = bmp + kPixelOffset;
  for (std::uint64_t i = 0; i < h; ++i) {
    std::copy_n(pixels.data() + i * w, w, rows + (h - 1 - i) * stride);
  }
  return picture;
}

std::span<const std::uint8_t> PictureBmp(std::span<const std::uint8_t> picture) {
  if (picture.size() < kBmpAt) return {};
  const std::uint64_t size = Get32(picture.data() + 2);
  if (size > picture.size() - kBmpAt) return {};
  return picture.subspan(kBmpAt, static_cast<std::size_t>(size));
}

std::uint32_t PictureSize(std::span<const std::uint8_t> picture) {
  return static_cast<std::uint32_t>(PictureBmp(picture).size());
}
