#pragma once
// Huffman tables in the JPEG layout (counts of codes per length 1..16, then the symbols), with
// the per-image table construction, bit-level writing with 0xFF byte stuffing, and decoding.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace wsq::detail {

inline constexpr int kMaxCodeLength = 16;
inline constexpr int kSymbolCount = 256;

struct HuffmanTable {
  std::array<std::uint8_t, kMaxCodeLength> counts{};  // counts[i]: codes of length i + 1
  std::vector<std::uint8_t> symbols;                  // by increasing code length
};

// Optimal lengths limited to 16 bits, no code of all one bits. Symbols of zero frequency get
// no code; at least one symbol must have a non-zero frequency.
HuffmanTable BuildTable(const std::array<std::uint32_t, kSymbolCount>& frequencies);

struct HuffmanCodes {
  std::array<std::uint16_t, kSymbolCount> code{};
  std::array<std::uint8_t, kSymbolCount> length{};  // 0: the symbol has no code
};

// False when the table is not a prefix code (too many codes for their lengths).
bool MakeCodes(const HuffmanTable& table, HuffmanCodes& codes);

// Writes bits most significant first; a 0xFF byte is followed by a stuffed 0x00. Flush pads the
// last byte with one bits.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // REQUIRES: 0 <= count <= 16.
  void Put(std::uint32_t bits, int count);
  void Flush();

 private:
  void Emit(std::uint8_t byte);
  std::vector<std::uint8_t>& out_;
  std::uint32_t acc_ = 0;
  int used_ = 0;
};

// Reads bits from one entropy-coded segment (stuffed bytes removed); never past its end.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> segment) : data_(segment) {}
  bool GetBit(std::uint32_t& bit);
  bool GetBits(int count, std::uint32_t& value);

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::uint8_t byte_ = 0;
  int left_ = 0;
};

class HuffmanDecoder {
 public:
  // False when the table is not a prefix code.
  bool Init(const HuffmanTable& table);
  // The next symbol, or -1 when the bits run out or match no code.
  int Decode(BitReader& bits) const;

 private:
  std::array<std::int32_t, kMaxCodeLength + 1> maxCode_{};
  std::array<std::int32_t, kMaxCodeLength + 1> minCode_{};
  std::array<std::int32_t, kMaxCodeLength + 1> firstIndex_{};
  std::vector<std::uint8_t> symbols_;
};

}  // namespace wsq::detail
