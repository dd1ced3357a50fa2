// PNG through libpng, from and to memory. libpng reports errors by longjmp, so every call into
// it happens in a small function that holds no object with a destructor; the C++ objects live
// in the callers' frames, which a longjmp never skips.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "codecs.h"

namespace imageio::detail {
namespace {

// Limit on memory libpng may spend on one ancillary chunk (text, ICC profile...).
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr std::size_t kMessageBytes = 200;
// Deflate never shrinks data by more than about 1032 to 1, so a file shorter than its raw image
// data over this ratio cannot hold its image; it is refused before the pixels are allocated.
constexpr std::uint64_t kMaxDeflateRatio = 1033;

// Shared between our callbacks and the setjmp-guarded functions; trivially destructible.
struct PngContext {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  std::vector<std::uint8_t>* output = nullptr;  // writing only
  char message[kMessageBytes] = {};
};

void OnError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  if (context != nullptr && message != nullptr) {
    std::strncpy(context->message, message, kMessageBytes - 1);
  }
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  if (length > context->size - context->position) png_error(png, "truncated file");
  std::memcpy(out, context->data + context->position, length);
  context->position += length;
}

// Owns libpng's read state.
class PngReader {
 public:
  explicit PngReader(PngContext* context)
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, context, OnError, OnWarning)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngReader() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int channels = 0;  // after the transformations: 1 grey or 3 RGB
  std::size_t row_bytes = 0;
  std::size_t stored_row_bytes = 0;  // as compressed in the file, before any conversion
  png_uint_32 x_pixels_per_metre = 0;
};

// Reads up to the first image data and sets up the conversion to 8-bit grey or RGB.
// Returns false with context->message set on a libpng error.
bool ReadPngHeader(png_structp png, png_infop info, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_read_info(png, info);
  int bit_depth = 0;
  int colour_type = 0;
  header->stored_row_bytes = png_get_rowbytes(png, info);
  png_get_IHDR(png, info, &header->width, &header->height, &bit_depth, &colour_type, nullptr,
               nullptr, nullptr);
  png_uint_32 x_res = 0;
  png_uint_32 y_res = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x_res, &y_res, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    header->x_pixels_per_metre = x_res;
  }

  if (bit_depth == 16) png_set_scale_16(png);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if ((colour_type & PNG_COLOR_MASK_ALPHA) != 0) png_set_strip_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->channels = png_get_channels(png, info);
  header->row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool ReadPngRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

void WriteToMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    context->output->insert(context->output->end(), data, data + length);
  } catch (...) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory");
}

void FlushMemory(png_structp) {}

// Owns libpng's write state.
class PngWriter {
 public:
  explicit PngWriter(PngContext* context)
      : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, context, OnError, OnWarning)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngWriter() { png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

bool WritePngImage(png_structp png, png_infop info, PngContext* context, png_uint_32 width,
                   png_uint_32 height, png_uint_32 pixels_per_metre, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, context, WriteToMemory, FlushMemory);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (pixels_per_metre > 0) {
    png_set_pHYs(png, info, pixels_per_metre, pixels_per_metre, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

ReadResult DecodePng(std::span<const std::uint8_t> bytes) {
  PngContext context;
  context.data = bytes.data();
  context.size = bytes.size();
  PngReader reader(&context);
  if (reader.png() == nullptr || reader.info() == nullptr) return Failure("PNG: out of memory");
  png_set_read_fn(reader.png(), &context, ReadFromMemory);

  PngHeader header;
  if (!ReadPngHeader(reader.png(), reader.info(), &header)) {
    return Failure(std::string("PNG: ") + context.message);
  }
  if (!SideInRange(header.width) || !SideInRange(header.height)) {
    return Failure("PNG: size " + std::to_string(header.width) + " x " +
                   std::to_string(header.height) + " is outside 1.." + std::to_string(kMaxSide));
  }
  const std::uint64_t raw_bytes = std::uint64_t{header.height} * (header.stored_row_bytes + 1);
  if (bytes.size() * kMaxDeflateRatio < raw_bytes) {
    return Failure("PNG: file too short for a " + std::to_string(header.width) + " x " +
                   std::to_string(header.height) + " image");
  }
  const auto channels = static_cast<std::size_t>(header.channels);
  if ((channels != 1 && channels != 3) || header.row_bytes != header.width * channels) {
    return Failure("PNG: unexpected pixel layout after conversion");
  }

  const int width = static_cast<int>(header.width);
  const int height = static_cast<int>(header.height);
  std::vector<std::uint8_t> decoded(PixelCount(width, height) * channels);
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (std::size_t y = 0; y < rows.size(); ++y)
    rows[y] = decoded.data() + y * header.row_bytes;
  if (!ReadPngRows(reader.png(), reader.info(), rows.data())) {
    return Failure(std::string("PNG: ") + context.message);
  }

  ReadResult result;
  GreyImage& image = result.image;
  image.width = width;
  image.height = height;
  image.ppi = PpiFromPixelsPerMetre(header.x_pixels_per_metre);
  if (channels == 1) {
    image.pixels = std::move(decoded);
  } else {
    image.pixels.resize(PixelCount(width, height));
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      image.pixels[i] = Luma(decoded[3 * i], decoded[3 * i + 1], decoded[3 * i + 2]);
    }
  }
  return result;
}

EncodeResult EncodeCheckedPng(const GreyImage& image) {
  EncodeResult result;
  PngContext context;
  context.output = &result.bytes;
  PngWriter writer(&context);
  if (writer.png() == nullptr || writer.info() == nullptr) return {{}, "PNG: out of memory"};

  const auto width = static_cast<std::size_t>(image.width);
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // libpng's row type is not const, but writing only reads the rows.
    rows[y] = const_cast<png_bytep>(image.pixels.data() + y * width);
  }
  if (!WritePngImage(writer.png(), writer.info(), &context, static_cast<png_uint_32>(image.width),
                     static_cast<png_uint_32>(image.height), PixelsPerMetreFromPpi(image.ppi),
                     rows.data())) {
    return {{}, std::string("PNG: ") + context.message};
  }
  return result;
}

}  // namespace imageio::detail
