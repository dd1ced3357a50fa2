// PGM (Netpbm grey map): binary P5 and plain P2, maxval 1..65535, '#' comments in the header.

#include <string>

#include "codecs.h"

namespace imageio::detail {
namespace {

// A maxval of at most 65535 keeps each P5 sample within two bytes.
constexpr std::uint32_t kMaxMaxval = 65535;
// Header numbers longer than this are refused before they can overflow.
constexpr int kMaxDigits = 9;

// Only the six ASCII whitespace bytes count as separators here, regardless of locale.
bool IsSpace(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Walks the file's bytes; never reads past the end.
class PgmCursor {
 public:
  explicit PgmCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t position() const { return pos_; }
  void Advance(std::size_t count) { pos_ += count; }
  // This assumes pos_ <= size. Advance does not check, so DecodePgm advances only after confirming
  // the bytes exist.
  std::size_t remaining() const { return bytes_.size() - pos_; }

  // Skips whitespace and comments (from '#' to the end of the line).
  void SkipSeparators() {
    while (pos_ < bytes_.size()) {
      if (IsSpace(bytes_[pos_])) {
        ++pos_;
      } else if (bytes_[pos_] == '#') {
        // A comment stops at either line ending, and the ending itself is then skipped as
        // whitespace.
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r')
          ++pos_;
      } else {
        break;
      }
    }
  }

  // Reads a decimal number after separators; an empty string on success, else the reason.
  std::string ReadNumber(const char* what, std::uint32_t& value) {
    // Nine digits at most means at most 999,999,999, which fits 32 bits. Zero is accepted here,
    // and callers check the range.
    SkipSeparators();
    if (pos_ >= bytes_.size()) return std::string("truncated before the ") + what;
    value = 0;
    int digits = 0;
    while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
      if (++digits > kMaxDigits) return std::string(what) + " is too large";
      value = value * 10 + (bytes_[pos_] - '0');
      ++pos_;
    }
    if (digits == 0) return std::string("expected a number for the ") + what;
    // A number must end at a separator, a '#' or the end of the file, so "12a" is refused.
    if (pos_ < bytes_.size() && !IsSpace(bytes_[pos_]) && bytes_[pos_] != '#') {
      return std::string("unexpected character after the ") + what;
    }
    return {};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

ReadResult DecodePgm(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return Failure("PGM: truncated header");
  // DecodeImage sends only P2 and P5 here, so anything not P2 is taken as binary.
  const bool plain = bytes[1] == '2';
  PgmCursor cursor(bytes);
  cursor.Advance(2);
  if (cursor.remaining() == 0) return Failure("PGM: truncated header");
  // The magic must be followed by whitespace or a comment, so "P55" is refused.
  if (!IsSpace(bytes[cursor.position()]) && bytes[cursor.position()] != '#') {
    return Failure("PGM: bad magic");
  }

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t maxval = 0;
  if (std::string e = cursor.ReadNumber("width", width); !e.empty()) return Failure("PGM: " + e);
  if (std::string e = cursor.ReadNumber("height", height); !e.empty()) return Failure("PGM: " + e);
  if (std::string e = cursor.ReadNumber("maxval", maxval); !e.empty()) return Failure("PGM: " + e);
  // The 32-bit values widen into SideInRange's 64-bit parameter unchanged.
  if (!SideInRange(width) || !SideInRange(height)) {
    return Failure("PGM: size " + std::to_string(width) + " x " + std::to_string(height) +
                   " is outside 1.." + std::to_string(kMaxSide));
  }
  if (maxval < 1 || maxval > kMaxMaxval) {
    return Failure("PGM: maxval " + std::to_string(maxval) + " is outside 1..65535");
  }

  ReadResult result;
  GreyImage& image = result.image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  const std::size_t count = PixelCount(image.width, image.height);

  if (plain) {
    // Each sample takes a digit and a separator, the last one at least the digit.
    if (cursor.remaining() / 2 + 1 < count) return Failure("PGM: truncated raster");
    image.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t value = 0;
      if (std::string e = cursor.ReadNumber("sample", value); !e.empty()) {
        return Failure("PGM: " + e + " " + std::to_string(i));
      }
      // Samples above maxval become 255.
      image.pixels[i] = ScaleToByte(value, maxval);
    }
    return result;
  }

  // Exactly one whitespace byte separates maxval from the raster.
  if (cursor.remaining() == 0) return Failure("PGM: truncated before the raster");
  // ReadNumber stopped right at the byte after maxval, so skipping one byte lands on the first
  // sample, even when that sample's value is a whitespace code.
  cursor.Advance(1);
  // Samples above 255 take two bytes, most significant first.
  const std::size_t sample_bytes = maxval > 255 ? 2 : 1;
  // Bytes beyond the raster are ignored.
  if (cursor.remaining() / sample_bytes < count) return Failure("PGM: truncated raster");
  image.pixels.resize(count);
  const std::uint8_t* raster = bytes.data() + cursor.position();
  if (sample_bytes == 1) {
    for (std::size_t i = 0; i < count; ++i)
      image.pixels[i] = ScaleToByte(raster[i], maxval);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t value =
          static_cast<std::uint32_t>(raster[2 * i]) << 8 | raster[2 * i + 1];
      image.pixels[i] = ScaleToByte(value, maxval);
    }
  }
  return result;
}

EncodeResult EncodeCheckedPgm(const GreyImage& image) {
  // For example, a 640 x 480 image gets "P5\n640 480\n255\n", followed by its pixel bytes
  // unchanged.
  const std::string header =
      "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  EncodeResult result;
  result.bytes.reserve(header.size() + image.pixels.size());
  result.bytes.assign(header.begin(), header.end());
  result.bytes.insert(result.bytes.end(), image.pixels.begin(), image.pixels.end());
  return result;
}

}  // namespace imageio::detail
