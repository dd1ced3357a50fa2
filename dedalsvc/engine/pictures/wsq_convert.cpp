#include "wsq_convert.h"

#include <algorithm>
#include <optional>

#include "picture.h"
#include "wsq_library.h"

namespace {

constexpr std::uint64_t kFileHeader = 14;
constexpr std::uint64_t kInfoHeaderMin = 40;

std::uint32_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}

std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return Get16(b, at) | (Get16(b, at + 2) << 16);
}

// The pixel rows of a BMP file: height rows of stride bytes, bottom row first.
struct BmpRows {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  std::span<const std::uint8_t> pixels;
};

// The rows of an 8-bit BMP, every header field it relies on checked against the bytes.
std::optional<BmpRows> ReadBmpRows(std::span<const std::uint8_t> bmp) {
  if (bmp.size() < kFileHeader + kInfoHeaderMin) return std::nullopt;
  const std::uint64_t headerSize = Get32(bmp, kFileHeader);
  if (headerSize < kInfoHeaderMin || headerSize > bmp.size() - kFileHeader) return std::nullopt;
  const auto width = static_cast<std::int32_t>(Get32(bmp, kFileHeader + 4));
  const auto height = static_cast<std::int32_t>(Get32(bmp, kFileHeader + 8));
  const std::uint32_t bitsPerPixel = Get16(bmp, kFileHeader + 14);
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide ||
      bitsPerPixel != 8) {
    return std::nullopt;
  }
  // The pixels follow the palette: "colours used" entries, or all 256 when that field is 0.
  const std::uint64_t coloursUsed = Get32(bmp, kFileHeader + 32);
  const std::uint64_t colours = coloursUsed != 0 ? coloursUsed : std::uint64_t{1} << bitsPerPixel;
  const std::uint64_t pixelOffset = kFileHeader + headerSize + 4 * colours;
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) + 3) & ~std::uint64_t{3};
  const std::uint64_t pixelBytes = stride * static_cast<std::uint64_t>(height);
  if (pixelOffset > bmp.size() || pixelBytes > bmp.size() - pixelOffset) return std::nullopt;
  return BmpRows{
      width, height, static_cast<std::size_t>(stride),
      bmp.subspan(static_cast<std::size_t>(pixelOffset), static_cast<std::size_t>(pixelBytes))};
}

// The rows packed to the picture's width (the stride's padding is not picture content), in
// file order, then reordered and mirrored as `flags` ask.
std::vector<std::uint8_t> PackRows(const BmpRows& rows, int flags) {
  const auto width = static_cast<std::size_t>(rows.width);
  const auto height = static_cast<std::size_t>(rows.height);
  std::vector<std::uint8_t> packed(width * height);
  for (std::size_t r = 0; r < height; ++r) {
    std::copy_n(rows.pixels.data() + r * rows.stride, width, packed.data() + r * width);
  }
  if (flags & kWsqReverseRows) {
    for (std::size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
      std::swap_ranges(packed.begin() + top * width, packed.begin() + (top + 1) * width,
                       packed.begin() + bottom * width);
    }
  }
  if (flags & kWsqMirrorRows) {
    for (std::size_t r = 0; r < height; ++r)
      std::reverse(packed.begin() + r * width, packed.begin() + (r + 1) * width);
  }
  return packed;
}

}  // namespace

std::vector<std::uint8_t> BmpToWsq(std::span<const std::uint8_t> bmp, int flags) {
  WsqLibrary& library = WsqLib();
  if (!library.Load() || !library.CanEncode()) return {};
  const std::optional<BmpRows> rows = ReadBmpRows(bmp);
  if (!rows) return {};
  const std::vector<std::uint8_t> packed = PackRows(*rows, flags);

  WsqImage image{};
  image.pInput = packed.data();
  image.nInput = rows->width * rows->height;
  image.width = rows->width;
  image.height = rows->height;
  image.depth = 8;
  image.ppi = -1;  // resolution not given
  image.bitRate = 0.75f;
  return library.Encode(image);
}
