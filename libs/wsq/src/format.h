#pragma once
// File structure shared by the encoder and the decoder: markers, the subband blocks, scaled
// numbers, and bounds-checked byte reading and writing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace wsq::detail {

inline constexpr std::uint16_t kSoi = 0xFFA0;  // start of image
inline constexpr std::uint16_t kEoi = 0xFFA1;  // end of image
inline constexpr std::uint16_t kSof = 0xFFA2;  // frame header
inline constexpr std::uint16_t kSob = 0xFFA3;  // block header
inline constexpr std::uint16_t kDtt = 0xFFA4;  // transform table
inline constexpr std::uint16_t kDqt = 0xFFA5;  // quantisation table
inline constexpr std::uint16_t kDht = 0xFFA6;  // Huffman tables
inline constexpr std::uint16_t kDrt = 0xFFA7;  // restart interval
inline constexpr std::uint16_t kCom = 0xFFA8;  // comment
inline constexpr std::uint8_t kRst0 = 0xB0;    // restart markers FFB0..FFB7 inside block data
inline constexpr std::uint8_t kRst7 = 0xB7;

inline constexpr int kSubbands = 64;
inline constexpr int kCodedSubbands = 60;  // 60..63 are never transmitted
inline constexpr int kBlocks = 3;
// First subband of each block, and one past the last coded subband.
inline constexpr int kBlockStart[kBlocks + 1] = {0, 19, 52, kCodedSubbands};
inline constexpr int kHuffmanTableSlots = 8;

inline constexpr int kFrameHeaderLength = 17;
inline constexpr int kTransformTableLength = 58;
inline constexpr int kQuantTableLength = 389;
inline constexpr int kEncoderNumber = 2;
inline constexpr int kSoftwareNumber = 0;
inline constexpr std::uint8_t kBlack = 0;
inline constexpr std::uint8_t kWhite = 255;

// Scaled numbers: an exponent byte e and an unsigned integer v stand for v / 10^e.
double ScaledValue(int exponent, std::uint32_t value);
// Largest exponent (at most 20) keeping round(x * 10^e)
// below the field's limit; x >= 0.
struct Scaled {
  std::uint8_t exponent = 0;
  std::uint32_t value = 0;
};
Scaled ToScaled(double x, std::uint32_t limit);
// x as the decoder will see it after ToScaled.
double RoundTripScaled(double x, std::uint32_t limit);
inline constexpr std::uint32_t kLimit16 = 0xFFFF;
inline constexpr std::uint32_t kLimit32 = 0xFFFFFFFF;

class ByteWriter {
 public:
  void Put8(std::uint8_t v) { bytes_.push_back(v); }
  void Put16(std::uint32_t v);
  void Put32(std::uint32_t v);
  void PutScaled16(double x);
  void PutBytes(std::span<const std::uint8_t> b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads big-endian fields from [begin, end) of a span; every read reports failure instead of
// passing the end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Get8(std::uint8_t& v);
  bool Get16(std::uint16_t& v);
  bool Get32(std::uint32_t& v);
  bool GetScaled16(double& v);
  bool Skip(std::size_t n);
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  std::span<const std::uint8_t> Rest() const { return bytes_.subspan(pos_); }
  void Seek(std::size_t pos) { pos_ = pos <= bytes_.size() ? pos : bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace wsq::detail
