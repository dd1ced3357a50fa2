/*
 * Carries out the three wsqtool jobs on files. EncodeFile reads a picture through imageio, encodes
 * it with wsq::Encode and writes the bytes. DecodeFile and PrintFacts load a WSQ file through
 * ReadFile and hand it to wsq::Decode or wsq::ReadFacts. Every failure prints one "wsqtool:" line
 * to stderr and returns kExitInput for reading or converting, or kExitOutput for writing. On
 * success, EncodeFile and PrintFacts print to stdout; DecodeFile prints nothing.
 */
#include "commands.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "imageio/grey_image.h"
#include "wsq/codec.h"

namespace wsqtool {

namespace {

// Largest WSQ file read: far above any picture the codec accepts.
constexpr std::uintmax_t kMaxInputBytes = std::uintmax_t{256} << 20;

// Returns nothing in four cases: the size cannot be had, it exceeds kMaxInputBytes (256 MiB), the
// file will not open, or fewer than `size` bytes arrive, as when the file shrinks after file_size.
// The size is checked before the vector is allocated, so an oversized file is refused without
// reserving memory for it.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxInputBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return std::nullopt;
  return bytes;
}

// Any existing file is truncated. A failed open leaves the stream bad, so the write does nothing
// and false comes back; a failed write is reported the same way through the final stream state.
bool WriteFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int EncodeFile(const std::filesystem::path& in, const std::filesystem::path& out, float bitRate,
               int ppi) {
  const imageio::ReadResult picture = imageio::ReadImage(in);
  if (!picture.ok()) {
    std::fprintf(stderr, "wsqtool: %s: %s\n", in.c_str(), picture.error.c_str());
    return kExitInput;
  }
  const imageio::GreyImage& image = picture.image;
  wsq::EncodeSettings settings;
  settings.bitRate = bitRate;
  // An explicit ppi of 0 or more wins. Otherwise the picture's own positive ppi is used, and -1 is
  // passed when it has none. Example: no --ppi with a 500 ppi PNG gives 500; --ppi 1000 gives 1000
  // whatever the PNG says.
  settings.ppi = ppi >= 0 ? ppi : (image.ppi > 0 ? image.ppi : -1);
  const wsq::EncodeResult r = wsq::Encode(image.pixels, image.width, image.height, settings);
  if (!r.ok()) {
    std::fprintf(stderr, "wsqtool: %s: %s\n", in.c_str(), r.error.message.c_str());
    return kExitInput;
  }
  if (!WriteFile(out, r.bytes)) {
    std::fprintf(stderr, "wsqtool: cannot write %s\n", out.c_str());
    return kExitOutput;
  }
  // Bits per pixel is 8 × bytes / pixels, and the ratio is pixels / bytes. Example: 500×500 =
  // 250000 pixels coded in 50000 bytes prints 1.600 bits per pixel, ratio 5.0:1.
  const double pixels = static_cast<double>(image.width) * image.height;
  std::printf("%s: %dx%d, %zu bytes, %.3f bits per pixel, ratio %.1f:1\n", out.c_str(), image.width,
              image.height, r.bytes.size(), 8.0 * static_cast<double>(r.bytes.size()) / pixels,
              pixels / static_cast<double>(r.bytes.size()));
  return kExitOk;
}

int DecodeFile(const std::filesystem::path& in, const std::filesystem::path& out) {
  const auto bytes = ReadFile(in);
  if (!bytes) {
    std::fprintf(stderr, "wsqtool: cannot read %s\n", in.c_str());
    return kExitInput;
  }
  const wsq::DecodeResult r = wsq::Decode(*bytes);
  if (!r.ok()) {
    std::fprintf(stderr, "wsqtool: %s: %s\n", in.c_str(), r.error.message.c_str());
    return kExitInput;
  }
  imageio::GreyImage image;
  image.width = r.picture.width;
  image.height = r.picture.height;
  // A decoded ppi of zero or below is stored as 0 in the output picture.
  image.ppi = r.picture.ppi > 0 ? r.picture.ppi : 0;
  image.pixels = r.picture.pixels;
  const std::string error = imageio::WriteImage(out, image);
  if (!error.empty()) {
    std::fprintf(stderr, "wsqtool: %s: %s\n", out.c_str(), error.c_str());
    return kExitOutput;
  }
  return kExitOk;
}

int PrintFacts(const std::filesystem::path& in) {
  const auto bytes = ReadFile(in);
  if (!bytes) {
    std::fprintf(stderr, "wsqtool: cannot read %s\n", in.c_str());
    return kExitInput;
  }
  const wsq::FactsResult r = wsq::ReadFacts(*bytes);
  if (!r.ok()) {
    std::fprintf(stderr, "wsqtool: %s: %s\n", in.c_str(), r.error.message.c_str());
    return kExitInput;
  }
  const wsq::FileFacts& f = r.facts;
  // The same two measures as EncodeFile's report, taken over the whole file's size rather than a
  // fresh encoding.
  const double pixels = static_cast<double>(f.width) * f.height;
  std::printf("file            %s\n", in.c_str());
  std::printf("size            %zu bytes, %.3f bits per pixel, ratio %.1f:1\n", bytes->size(),
              8.0 * static_cast<double>(bytes->size()) / pixels,
              pixels / static_cast<double>(bytes->size()));
  std::printf("picture         %d x %d, 8 bits, ppi %d\n", f.width, f.height, f.ppi);
  std::printf("shift, scale    M = %g, R = %g\n", static_cast<double>(f.meanShift),
              static_cast<double>(f.scale));
  std::printf("encoder         %d, software %d\n", f.encoder, f.software);
  std::printf("quantisation    C = %g, %d coded subbands\n", static_cast<double>(f.binCentre),
              f.codedSubbands);
  std::printf("Huffman tables  %d, blocks %d\n", f.huffmanTables, f.blocks);
  // Each comment gets its own labelled line. An embedded newline continues it on a new line
  // indented 16 spaces, under the value column.
  for (const std::string& c : f.comments) {
    std::printf("comment         ");
    for (char ch : c) {
      if (ch == '\n') {
        std::printf("\n                ");
      } else {
        // Only bytes 0x20–0x7E are printed as they are. Any other byte shows as '.', whether char
        // is signed (bytes from 0x80 come out negative) or unsigned.
        std::putchar(ch >= 0x20 && ch < 0x7F ? ch : '.');
      }
    }
    std::printf("\n");
  }
  return kExitOk;
}

}  // namespace wsqtool
