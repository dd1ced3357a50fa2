// Windows BMP: BITMAPINFOHEADER and its V2..V5 extensions; 1, 4 and 8 bits through a palette,
// 24 bits, 32 bits (plain or with bit-field masks); rows bottom first or, with a negative
// height, top first.

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <string>

#include "codecs.h"

namespace imageio::detail {
namespace {

// The BMP file header takes 14 bytes: the 'BM' signature, then the file size at byte 2 and the
// pixel data offset at byte 10. The info header begins at byte 14 and opens with its own size.
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;      // BITMAPINFOHEADER
constexpr std::uint32_t kMaxInfoHeaderBytes = 124;  // BITMAPV5HEADER
constexpr std::uint32_t kBitFieldMaskBytes = 12;    // after a 40-byte header
constexpr std::size_t kPaletteEntryBytes = 4;
// The encoder writes a 256-entry palette whose entry i is grey level i, so each pixel byte is
// stored unchanged as its own palette index.
constexpr std::uint32_t kGreyPaletteEntries = 256;

// Compression values.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;

// One colour channel of a 32-bit pixel given by a mask.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;  // mask >> shift

  // The shift is the mask's count of trailing zeros, and max is the mask moved down to bit 0. For
  // example, 0x0000FF00 gives shift 8 and max 255, and a 5-bit mask 0x7C00 gives shift 10 and max
  // 31, which ScaleToByte then stretches so that 31 maps to 255.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (mask != 0) {
      shift = std::countr_zero(mask);
      max = mask >> shift;
    }
  }
  std::uint32_t Byte(std::uint32_t pixel) const {
    // A zero mask marks an absent channel, which then adds nothing to the luma.
    if (mask == 0) return 0;
    return ScaleToByte((pixel & mask) >> shift, max);
  }
};

// Shifting the mask down to bit 0 turns a contiguous run into 2^n - 1, and adding 1 to that clears
// every set bit. For example, 0xF0 becomes 0x0F, and 0x0F & 0x10 is 0, so it is accepted. 0xA0
// becomes 0x05, and 0x05 & 0x06 is 4, so it is refused.
bool ContiguousMask(std::uint32_t mask) {
  if (mask == 0) return true;
  const std::uint32_t shifted = mask >> std::countr_zero(mask);
  return (shifted & (shifted + 1)) == 0;
}

}  // namespace

ReadResult DecodeBmp(std::span<const std::uint8_t> bytes) {
  // At least 18 bytes are needed to read the pixel offset at byte 10 and the header size at byte
  // 14.
  if (bytes.size() < kFileHeaderBytes + 4) return Failure("BMP: truncated header");
  const std::uint32_t pixel_offset = Le32(bytes, 10);
  const std::uint32_t header_bytes = Le32(bytes, 14);
  if (header_bytes < kInfoHeaderBytes || header_bytes > kMaxInfoHeaderBytes) {
    return Failure("BMP: unsupported header size " + std::to_string(header_bytes));
  }
  // From here on, every fixed-offset read, up to byte 50, lies inside the 40-byte minimum header.
  if (bytes.size() < kFileHeaderBytes + header_bytes) return Failure("BMP: truncated header");

  const auto width = static_cast<std::int32_t>(Le32(bytes, 18));
  const auto raw_height = static_cast<std::int32_t>(Le32(bytes, 22));
  const std::uint16_t planes = Le16(bytes, 26);
  const std::uint16_t bits = Le16(bytes, 28);
  const std::uint32_t compression = Le32(bytes, 30);
  const auto x_pixels_per_metre = static_cast<std::int32_t>(Le32(bytes, 38));
  const std::uint32_t colours_used = Le32(bytes, 46);

  const bool top_down = raw_height < 0;
  // The height is negated in 64 bits, so a raw height of INT32_MIN cannot overflow; SideInRange
  // then refuses it.
  const std::int64_t height = top_down ? -std::int64_t{raw_height} : raw_height;
  if (!SideInRange(width) || !SideInRange(height)) {
    return Failure("BMP: size " + std::to_string(width) + " x " + std::to_string(height) +
                   " is outside 1.." + std::to_string(kMaxSide));
  }
  if (planes != 1) return Failure("BMP: plane count " + std::to_string(planes) + " is not 1");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    return Failure("BMP: " + std::to_string(bits) + " bits per pixel is not supported");
  }
  if (compression == kBiRle8 || compression == kBiRle4) {
    return Failure("BMP: RLE compression is not supported");
  }
  const bool bit_fields = compression == kBiBitFields;
  // Bit-field masks are accepted only with 32 bits. Every other compression value is refused.
  if (compression != kBiRgb && !(bit_fields && bits == 32)) {
    return Failure("BMP: compression " + std::to_string(compression) + " with " +
                   std::to_string(bits) + " bits per pixel is not supported");
  }

  // Masks sit inside V2 and later headers, or just after a 40-byte one.
  std::size_t palette_offset = kFileHeaderBytes + header_bytes;
  // Without bit fields, a 32-bit pixel is read as blue, green, red and an unused byte, so red sits
  // in bits 16..23. Any alpha mask is never read.
  std::uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  if (bit_fields) {
    std::size_t mask_offset = kFileHeaderBytes + kInfoHeaderBytes;
    // After a bare 40-byte header, the masks take 12 extra bytes before the palette. Larger
    // headers hold the masks inside them.
    if (header_bytes == kInfoHeaderBytes) palette_offset += kBitFieldMaskBytes;
    if (bytes.size() < mask_offset + kBitFieldMaskBytes) return Failure("BMP: truncated masks");
    for (std::uint32_t& mask : masks) {
      mask = Le32(bytes, mask_offset);
      mask_offset += 4;
      if (!ContiguousMask(mask)) return Failure("BMP: colour mask is not contiguous");
    }
  }

  // Palette mapped to grey; indices beyond the stored palette read as black.
  std::array<std::uint8_t, 256> palette{};
  if (bits <= 8) {
    // The full palette has 2, 16 or 256 entries. A colour count of 0 means full, and the count may
    // never exceed full, which keeps the 256-byte array in range.
    const std::uint32_t full = 1u << bits;
    const std::uint32_t entries = colours_used == 0 ? full : colours_used;
    if (entries > full) {
      return Failure("BMP: " + std::to_string(entries) + " palette entries for " +
                     std::to_string(bits) + " bits per pixel");
    }
    // Here palette_offset never exceeds bytes.size(), because the mask bytes that move it only
    // come with 32 bits. The division keeps the size check free of overflow.
    if ((bytes.size() - palette_offset) / kPaletteEntryBytes < entries) {
      return Failure("BMP: truncated palette");
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::size_t entry = palette_offset + i * kPaletteEntryBytes;  // blue, green, red
      palette[i] = Luma(bytes[entry + 2], bytes[entry + 1], bytes[entry]);
    }
  }

  // Rows are padded to whole 32-bit words. A width of 10 gives 32 bytes at 24 bits and 4 bytes at
  // 1 bit.
  const std::size_t row_bytes = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  const auto rows = static_cast<std::size_t>(height);
  // row_bytes is at least 4 because width is at least 1, so the division is defined. Dividing
  // rather than multiplying keeps the check free of overflow.
  if (pixel_offset > bytes.size() || (bytes.size() - pixel_offset) / row_bytes < rows) {
    return Failure("BMP: truncated pixel data");
  }

  ReadResult result;
  GreyImage& image = result.image;
  image.width = width;
  image.height = static_cast<int>(height);
  // Only the horizontal resolution is used for ppi.
  image.ppi = PpiFromPixelsPerMetre(x_pixels_per_metre);
  image.pixels.resize(PixelCount(image.width, image.height));
  const Channel red(masks[0]);
  const Channel green(masks[1]);
  const Channel blue(masks[2]);

  for (std::size_t y = 0; y < rows; ++y) {
    // A bottom-up file stores the image's last row first.
    const std::size_t stored_row = top_down ? y : rows - 1 - y;
    const std::uint8_t* in = bytes.data() + pixel_offset + stored_row * row_bytes;
    std::uint8_t* out = image.pixels.data() + y * static_cast<std::size_t>(width);
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      switch (bits) {
        case 1:
          // The most significant bit holds the leftmost pixel.
          out[x] = palette[(in[x / 8] >> (7 - x % 8)) & 1];
          break;
        case 4:
          // The high nibble holds the even pixel.
          out[x] = palette[(in[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F];
          break;
        case 8:
          out[x] = palette[in[x]];
          break;
        case 24:
          // Each 24-bit pixel is stored as blue, green, red.
          out[x] = Luma(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
          break;
        default: {  // 32
          // The four bytes form a little-endian word before the masks are applied.
          const std::uint32_t pixel = static_cast<std::uint32_t>(in[4 * x]) |
                                      static_cast<std::uint32_t>(in[4 * x + 1]) << 8 |
                                      static_cast<std::uint32_t>(in[4 * x + 2]) << 16 |
                                      static_cast<std::uint32_t>(in[4 * x + 3]) << 24;
          out[x] = Luma(red.Byte(pixel), green.Byte(pixel), blue.Byte(pixel));
          break;
        }
      }
    }
  }
  return result;
}

// Requires that CheckImage passed. Rows are padded to 4 bytes, so a width of 10 gives 12 bytes per
// row, and the pixels start at 14 + 40 + 256 * 4 = 1078.
EncodeResult EncodeCheckedBmp(const GreyImage& image) {
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  const std::size_t row_bytes = (width + 3) / 4 * 4;
  const std::size_t pixel_offset =
      kFileHeaderBytes + kInfoHeaderBytes + kGreyPaletteEntries * kPaletteEntryBytes;
  const std::size_t image_bytes = row_bytes * height;
  const std::size_t file_bytes = pixel_offset + image_bytes;
  // Even a kMaxSide x kMaxSide image, with up to 3 padding bytes per row, has a size that fits the
  // 32-bit file-size field.
  static_assert((std::size_t{kMaxSide} + 3) * kMaxSide + 1078 <=
                std::numeric_limits<std::uint32_t>::max());

  EncodeResult result;
  std::vector<std::uint8_t>& out = result.bytes;
  // Zero filling leaves the row padding, the reserved fields and each palette entry's fourth byte
  // at 0.
  out.assign(file_bytes, 0);
  auto put16 = [&out](std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&out](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const std::uint32_t pixels_per_metre = PixelsPerMetreFromPpi(image.ppi);

  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(file_bytes));
  put32(10, static_cast<std::uint32_t>(pixel_offset));
  put32(14, kInfoHeaderBytes);
  put32(18, static_cast<std::uint32_t>(width));
  // A positive height declares the rows bottom first.
  put32(22, static_cast<std::uint32_t>(height));
  put16(26, 1);  // planes
  put16(28, 8);  // bits per pixel
  put32(30, kBiRgb);
  put32(34, static_cast<std::uint32_t>(image_bytes));
  put32(38, pixels_per_metre);
  put32(42, pixels_per_metre);
  put32(46, kGreyPaletteEntries);
  put32(50, 0);  // all colours important
  for (std::uint32_t i = 0; i < kGreyPaletteEntries; ++i) {
    const std::size_t entry = kFileHeaderBytes + kInfoHeaderBytes + i * kPaletteEntryBytes;
    out[entry] = out[entry + 1] = out[entry + 2] = static_cast<std::uint8_t>(i);
  }
  for (std::size_t y = 0; y < height; ++y) {
    // Output row y takes image row height - 1 - y, so the image's top row is written last.
    const std::uint8_t* row = image.pixels.data() + (height - 1 - y) * width;
    std::copy(row, row + width,
              out.begin() + static_cast<std::ptrdiff_t>(pixel_offset + y * row_bytes));
  }
  return result;
}

}  // namespace imageio::detail
