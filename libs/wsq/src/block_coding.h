#pragma once
// Symbols of a block's quantised coefficients: zero runs, small values, and escapes with 8 or
// 16 extra bits.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "huffman.h"

namespace wsq::detail {

struct CodedSymbol {
  std::uint8_t symbol = 0;
  std::uint8_t extraBits = 0;  // 0, 8 or 16
  std::uint16_t extra = 0;
};

// Turns quantised coefficients, pushed one at a time, into symbols. Magnitudes above 65535
// are clipped.
class SymbolStream {
 public:
  void Push(std::int32_t v) {
    if (v == 0) {
      ++run_;
    } else {
      PushValue(v);
    }
  }
  // The symbols so far, ending any open zero run; the stream starts afresh.
  std::vector<CodedSymbol> Finish();

 private:
  void PushValue(std::int32_t v);
  std::vector<CodedSymbol> symbols_;
  std::uint32_t run_ = 0;
};

std::vector<CodedSymbol> ToSymbols(std::span<const std::int32_t> coefficients);

void CountSymbols(std::span<const CodedSymbol> symbols,
                  std::array<std::uint32_t, kSymbolCount>& frequencies);

// REQUIRES: every symbol has a code.
void WriteSymbols(std::span<const CodedSymbol> symbols, const HuffmanCodes& codes, BitWriter& out);

// Fills `out` exactly from the bit stream. False with a reason on a bad symbol, a run past the
// block's end or bits running out.
bool ReadCoefficients(BitReader& in, const HuffmanDecoder& decoder, std::span<std::int32_t> out,
                      std::string& why);

}  // namespace wsq::detail
