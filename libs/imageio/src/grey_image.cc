// Format detection, file reading and writing; the formats themselves live in one file each.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <system_error>

#include "codecs.h"
#include "imageio/grey_image.h"

namespace imageio {
namespace {

// True only when bytes is at least as long as magic and begins with it.
bool StartsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

constexpr std::array<std::uint8_t, 8> kPngMagic = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 2> kBmpMagic = {'B', 'M'};
constexpr std::array<std::uint8_t, 4> kTiffLittle = {'I', 'I', 42, 0};
constexpr std::array<std::uint8_t, 4> kTiffBig = {'M', 'M', 0, 42};
// BigTIFF signatures, with 43 in place of 42, are sent to DecodeTiff as well.
constexpr std::array<std::uint8_t, 4> kBigTiffLittle = {'I', 'I', 43, 0};
constexpr std::array<std::uint8_t, 4> kBigTiffBig = {'M', 'M', 0, 43};

// An encoder error is returned before the file is opened, so a refused image leaves any existing
// file untouched. Closing before the final check catches failures that happen while flushing.
std::string WriteFile(const std::filesystem::path& file, const EncodeResult& encoded) {
  if (!encoded.ok()) return encoded.error;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot create " + file.string();
  out.write(reinterpret_cast<const char*>(encoded.bytes.data()),
            static_cast<std::streamsize>(encoded.bytes.size()));
  out.close();
  if (!out) return "cannot write " + file.string();
  return {};
}

}  // namespace

// Formats are chosen only by their leading bytes. Of the Netpbm kinds, only P5 and P2 are decoded,
// and P1..P7 otherwise get a specific refusal rather than the generic unknown-format one.
ReadResult DecodeImage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return detail::Failure("empty file");
  if (StartsWith(bytes, kPngMagic)) return detail::DecodePng(bytes);
  if (StartsWith(bytes, kTiffLittle) || StartsWith(bytes, kTiffBig) ||
      StartsWith(bytes, kBigTiffLittle) || StartsWith(bytes, kBigTiffBig)) {
    return detail::DecodeTiff(bytes);
  }
  if (StartsWith(bytes, kBmpMagic)) return detail::DecodeBmp(bytes);
  if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '2')) {
    return detail::DecodePgm(bytes);
  }
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
    return detail::Failure("Netpbm kind P" + std::string(1, static_cast<char>(bytes[1])) +
                           " is not supported (only PGM, P2 and P5)");
  }
  return detail::Failure("unknown image format (not PNG, PGM, BMP or TIFF)");
}

ReadResult ReadImage(const std::filesystem::path& file) {
  std::error_code ec;
  // The error_code overloads do not throw, and a failed check counts as not a regular file.
  if (!std::filesystem::is_regular_file(file, ec)) {
    return detail::Failure("not a readable file: " + file.string());
  }
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return detail::Failure("cannot read the size of " + file.string());
  // The size is checked before the buffer is allocated.
  if (size > kMaxFileBytes) return detail::Failure("file too large: " + file.string());
  std::ifstream in(file, std::ios::binary);
  if (!in) return detail::Failure("cannot open " + file.string());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short read, such as from a file that shrank after its size was taken, is refused instead of
  // decoding a zero-filled tail.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) {
    return detail::Failure("cannot read " + file.string());
  }
  ReadResult result = DecodeImage(bytes);
  // Only failures get the file name prefixed.
  if (!result.ok()) result.error = file.string() + ": " + result.error;
  return result;
}

EncodeResult EncodePng(const GreyImage& image) {
  // The Checked encoders assume a valid image, so every public encoder validates it first.
  if (std::string problem = detail::CheckImage(image); !problem.empty()) return {{}, problem};
  return detail::EncodeCheckedPng(image);
}

EncodeResult EncodePgm(const GreyImage& image) {
  if (std::string problem = detail::CheckImage(image); !problem.empty()) return {{}, problem};
  return detail::EncodeCheckedPgm(image);
}

EncodeResult EncodeBmp(const GreyImage& image) {
  if (std::string problem = detail::CheckImage(image); !problem.empty()) return {{}, problem};
  return detail::EncodeCheckedBmp(image);
}

std::string WritePng(const std::filesystem::path& file, const GreyImage& image) {
  return WriteFile(file, EncodePng(image));
}

std::string WritePgm(const std::filesystem::path& file, const GreyImage& image) {
  return WriteFile(file, EncodePgm(image));
}

std::string WriteBmp(const std::filesystem::path& file, const GreyImage& image) {
  return WriteFile(file, EncodeBmp(image));
}

std::string WriteImage(const std::filesystem::path& file, const GreyImage& image) {
  // The extension is lowercased, so "scan.PNG" selects PNG. A name with no extension gives an
  // empty string and the error; the error quotes the original case.
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return WritePng(file, image);
  if (extension == ".pgm") return WritePgm(file, image);
  if (extension == ".bmp") return WriteBmp(file, image);
  return "unknown image file extension \"" + file.extension().string() +
         "\" (expected .png, .pgm or .bmp)";
}

namespace detail {

std::string CheckImage(const GreyImage& image) {
  if (!SideInRange(image.width) || !SideInRange(image.height)) {
    return "image size " + std::to_string(image.width) + " x " + std::to_string(image.height) +
           " is outside 1.." + std::to_string(kMaxSide);
  }
  // This guarantees the encoders can read width * height bytes without going past the vector's
  // end.
  if (image.pixels.size() != PixelCount(image.width, image.height)) {
    return "image holds " + std::to_string(image.pixels.size()) + " pixels, not width x height";
  }
  return {};
}

}  // namespace detail
}  // namespace imageio
