// TIFF through libtiff, read from memory. 8- and 16-bit grey, 8-bit palette and 8-bit RGB
// strips are converted here; anything else libtiff can show (tiles, YCbCr, other depths) goes
// through its RGBA interface. libtiff's messages are captured for this handle only, never printed.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "codecs.h"

namespace imageio::detail {
namespace {

// Limit on any single allocation libtiff makes while reading one file: a full-size RGBA strip
// or a decompressed strip of the largest picture.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{1} << 30;
// Rows converted at a time through the RGBA interface, bounding its buffer.
constexpr std::size_t kRgbaBatchPixels = std::size_t{1} << 20;

// The file as libtiff sees it, plus the first error message it reported.
struct TiffSource {
  std::span<const std::uint8_t> bytes;
  std::uint64_t position = 0;
  std::string error;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* source = static_cast<TiffSource*>(handle);
  if (size <= 0 || source->position >= source->bytes.size()) return 0;
  const std::uint64_t available = source->bytes.size() - source->position;
  const std::uint64_t count = std::min<std::uint64_t>(available, static_cast<std::uint64_t>(size));
  std::memcpy(buffer, source->bytes.data() + source->position, count);
  source->position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
  return -1;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = source->position;
  if (whence == SEEK_END) base = source->bytes.size();
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  // Positions past the end are allowed, as with a file; reads there return nothing.
  source->position = base + offset;
  return source->position;
}

int CloseProc(thandle_t) {
  return 0;
}

toff_t SizeProc(thandle_t handle) {
  return static_cast<TiffSource*>(handle)->bytes.size();
}

// The bytes are already in memory, so they are offered as a mapping. libtiff maps ordinary files
// read-only too, so it never writes through it. (libtiff 4.5's unmapped path also refuses some
// valid uncompressed tiled files.)
int MapProc(thandle_t handle, void** base, toff_t* size) {
  auto* source = static_cast<TiffSource*>(handle);
  *base = const_cast<std::uint8_t*>(source->bytes.data());
  *size = source->bytes.size();
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
  auto* source = static_cast<TiffSource*>(user_data);
  if (source->error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    source->error = (module != nullptr ? std::string(module) + ": " : std::string()) + text;
  }
  return 1;  // handled: libtiff prints nothing
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct RgbaImageEnd {
  void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

std::string Reason(const TiffSource& source, const char* fallback) {
  return std::string("TIFF: ") + (source.error.empty() ? fallback : source.error.c_str());
}

struct TiffLayout {
  std::uint16_t samples = 1;
  std::uint16_t bits = 1;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t sample_format = SAMPLEFORMAT_UINT;
};

// Converts one row of samples in the layouts read directly; false for any other layout.
class RowConverter {
 public:
  // Sets up for `layout`; returns false when the layout is left to the RGBA interface.
  bool Prepare(TIFF* tiff, const TiffLayout& layout) {
    layout_ = layout;
    if (TIFFIsTiled(tiff) || layout.planar != PLANARCONFIG_CONTIG ||
        layout.sample_format != SAMPLEFORMAT_UINT) {
      return false;
    }
    switch (layout.photometric) {
      case PHOTOMETRIC_MINISBLACK:
      case PHOTOMETRIC_MINISWHITE:
        return layout.samples == 1 && (layout.bits == 8 || layout.bits == 16);
      case PHOTOMETRIC_PALETTE:
        return layout.samples == 1 && layout.bits == 8 && LoadPalette(tiff);
      case PHOTOMETRIC_RGB:
        return layout.samples >= 3 && layout.bits == 8;
      default:
        return false;
    }
  }

  // Bytes one row of `width` pixels takes.
  std::size_t RowBytes(std::size_t width) const {
    return width * layout_.samples * (layout_.bits / 8);
  }

  void Convert(const std::uint8_t* in, std::size_t width, std::uint8_t* out) const {
    const bool invert = layout_.photometric == PHOTOMETRIC_MINISWHITE;
    switch (layout_.photometric) {
      case PHOTOMETRIC_PALETTE:
        for (std::size_t x = 0; x < width; ++x)
          out[x] = palette_[in[x]];
        return;
      case PHOTOMETRIC_RGB:
        for (std::size_t x = 0; x < width; ++x) {
          const std::uint8_t* pixel = in + x * layout_.samples;
          out[x] = Luma(pixel[0], pixel[1], pixel[2]);
        }
        return;
      default:
        if (layout_.bits == 8) {
          for (std::size_t x = 0; x < width; ++x)
            out[x] = invert ? 255 - in[x] : in[x];
        } else {
          // libtiff hands 16-bit samples over in the machine's byte order.
          for (std::size_t x = 0; x < width; ++x) {
            std::uint16_t sample = 0;
            std::memcpy(&sample, in + 2 * x, 2);
            const std::uint8_t value = ScaleToByte(sample, 65535);
            out[x] = invert ? 255 - value : value;
          }
        }
        return;
    }
  }

 private:
  bool LoadPalette(TIFF* tiff) {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0 || red == nullptr ||
        green == nullptr || blue == nullptr) {
      return false;
    }
    // Some writers store 8-bit values in the 16-bit map; when no entry exceeds 255, use them as is.
    bool eight_bit = true;
    for (int i = 0; i < 256; ++i)
      eight_bit = eight_bit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    const int shift = eight_bit ? 0 : 8;
    for (int i = 0; i < 256; ++i) {
      palette_[i] = Luma(red[i] >> shift, green[i] >> shift, blue[i] >> shift);
    }
    return true;
  }

  TiffLayout layout_;
  std::uint8_t palette_[256] = {};
};

std::string ReadScanlines(TIFF* tiff, const TiffSource& source, const RowConverter& converter,
                          GreyImage& image) {
  const auto width = static_cast<std::size_t>(image.width);
  const tmsize_t scanline = TIFFScanlineSize(tiff);
  if (scanline <= 0 || static_cast<std::size_t>(scanline) < converter.RowBytes(width)) {
    return Reason(source, "bad scanline size");
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(scanline));
  std::vector<std::uint8_t> grey(width);
  for (int y = 0; y < image.height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
      return Reason(source, "cannot read a row");
    }
    converter.Convert(row.data(), width, grey.data());
    image.pixels.insert(image.pixels.end(), grey.begin(), grey.end());
  }
  return {};
}

std::string ReadThroughRgba(TIFF* tiff, const TiffSource& source, GreyImage& image) {
  char message[1024] = {};
  if (TIFFRGBAImageOK(tiff, message) == 0) return std::string("TIFF: ") + message;
  TIFFRGBAImage rgba{};
  if (TIFFRGBAImageBegin(&rgba, tiff, 0, message) == 0) return std::string("TIFF: ") + message;
  std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> rgba_owner(&rgba);
  rgba.req_orientation = ORIENTATION_TOPLEFT;

  const auto width = static_cast<std::size_t>(image.width);
  const std::size_t batch_rows =
      std::clamp<std::size_t>(kRgbaBatchPixels / width, 1, static_cast<std::size_t>(image.height));
  std::vector<std::uint32_t> raster(batch_rows * width);
  for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); y += batch_rows) {
    const std::size_t rows = std::min(batch_rows, static_cast<std::size_t>(image.height) - y);
    rgba.row_offset = static_cast<int>(y);
    rgba.col_offset = 0;
    if (TIFFRGBAImageGet(&rgba, raster.data(), static_cast<std::uint32_t>(width),
                         static_cast<std::uint32_t>(rows)) == 0) {
      return Reason(source, "cannot read the image");
    }
    for (std::size_t i = 0; i < rows * width; ++i) {
      const std::uint32_t pixel = raster[i];
      image.pixels.push_back(Luma(TIFFGetR(pixel), TIFFGetG(pixel), TIFFGetB(pixel)));
    }
  }
  return {};
}

}  // namespace

ReadResult DecodeTiff(std::span<const std::uint8_t> bytes) {
  TiffSource source;
  source.bytes = bytes;
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) return Failure("TIFF: out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &source);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("memory", "r", &source, ReadProc,
                                                           WriteProc, SeekProc, CloseProc, SizeProc,
                                                           MapProc, UnmapProc, options.get()));
  if (!tiff) return Failure(Reason(source, "cannot open"));

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) == 0 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) == 0) {
    return Failure(Reason(source, "no image size"));
  }
  if (!SideInRange(width) || !SideInRange(height)) {
    return Failure("TIFF: size " + std::to_string(width) + " x " + std::to_string(height) +
                   " is outside 1.." + std::to_string(kMaxSide));
  }

  TiffLayout layout;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &layout.bits);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &layout.planar);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &layout.sample_format);
  if (TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &layout.photometric) == 0) {
    layout.photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }

  ReadResult result;
  GreyImage& image = result.image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  std::uint16_t unit = RESUNIT_INCH;
  float x_resolution = 0;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &x_resolution) != 0 && x_resolution > 0 &&
      x_resolution < 1e6f) {
    if (unit == RESUNIT_INCH) image.ppi = static_cast<int>(x_resolution + 0.5f);
    if (unit == RESUNIT_CENTIMETER) image.ppi = static_cast<int>(x_resolution * 2.54f + 0.5f);
  }
  // The pixels grow as rows are decoded, so that a short file claiming a large picture fails
  // before much is allocated.

  RowConverter converter;
  const std::string error = converter.Prepare(tiff.get(), layout)
                                ? ReadScanlines(tiff.get(), source, converter, image)
                                : ReadThroughRgba(tiff.get(), source, image);
  if (!error.empty()) return Failure(error);
  return result;
}

}  // namespace imageio::detail
