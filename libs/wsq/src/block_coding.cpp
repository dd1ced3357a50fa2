/*
 * Turns a block's quantised coefficients into symbols and back. SymbolStream counts consecutive
 * zeros and emits them as a run only when a non-zero value or Finish arrives, so symbol order
 * matches coefficient order. CountSymbols tallies symbol use into the caller's array, and
 * WriteSymbols emits each symbol's Huffman code followed by its extra bits. ReadCoefficients reads
 * that same order back through a HuffmanDecoder until the block is exactly full.
 */
#include "block_coding.h"

#include <algorithm>
#include <cstdlib>

namespace wsq::detail {

namespace {

constexpr int kMaxShortRun = 100;  // symbols 1..100: that many zeros
constexpr int kPositive8 = 101;    // escapes followed by a magnitude
constexpr int kNegative8 = 102;
constexpr int kPositive16 = 103;
constexpr int kNegative16 = 104;
constexpr int kRun8 = 105;  // escapes followed by a zero-run length
constexpr int kRun16 = 106;
// Small values map to symbols 107..254, just above the escapes 101..106. 0 would map to 180, but
// zeros always go into runs instead.
constexpr int kValueBias = 180;  // symbol = 180 + value for small values
constexpr int kMinSmallValue = -73;
constexpr int kMaxSmallValue = 74;
constexpr std::uint32_t kMax8 = 0xFF;
constexpr std::uint32_t kMax16 = 0xFFFF;

// Runs longer than 65535 are split. For example, 70000 becomes kRun16 with 65535 and then kRun16
// with 4465, and 150 becomes kRun8 with 150. A run of 0 emits nothing.
void PushRun(std::vector<CodedSymbol>& out, std::uint32_t run) {
  while (run > 0) {
    const std::uint32_t n = std::min(run, kMax16);
    if (n <= static_cast<std::uint32_t>(kMaxShortRun)) {
      out.push_back({static_cast<std::uint8_t>(n), 0, 0});
    } else if (n <= kMax8) {
      out.push_back({kRun8, 8, static_cast<std::uint16_t>(n)});
    } else {
      out.push_back({kRun16, 16, static_cast<std::uint16_t>(n)});
    }
    run -= n;
  }
}

}  // namespace

void SymbolStream::PushValue(std::int32_t v) {
  // Pending zeros are flushed first so that they precede this value in the stream.
  PushRun(symbols_, run_);
  run_ = 0;
  if (v >= kMinSmallValue && v <= kMaxSmallValue) {
    symbols_.push_back({static_cast<std::uint8_t>(kValueBias + v), 0, 0});
    return;
  }
  // Magnitudes are clipped, so 70000 is written as kPositive16 with 65535 and decodes as 65535.
  const std::uint32_t mag =
      std::min<std::uint32_t>(static_cast<std::uint32_t>(std::abs(v)), kMax16);
  if (mag <= kMax8) {
    symbols_.push_back({static_cast<std::uint8_t>(v > 0 ? kPositive8 : kNegative8), 8,
                        static_cast<std::uint16_t>(mag)});
  } else {
    symbols_.push_back({static_cast<std::uint8_t>(v > 0 ? kPositive16 : kNegative16), 16,
                        static_cast<std::uint16_t>(mag)});
  }
}

std::vector<CodedSymbol> SymbolStream::Finish() {
  PushRun(symbols_, run_);
  run_ = 0;
  return std::move(symbols_);
}

std::vector<CodedSymbol> ToSymbols(std::span<const std::int32_t> coefficients) {
  SymbolStream stream;
  for (std::int32_t v : coefficients)
    stream.Push(v);
  return stream.Finish();
}

void CountSymbols(std::span<const CodedSymbol> symbols,
                  std::array<std::uint32_t, kSymbolCount>& frequencies) {
  // Counts are added, not reset, so one array can gather several blocks before codes are built.
  for (const CodedSymbol& s : symbols)
    ++frequencies[s.symbol];
}

void WriteSymbols(std::span<const CodedSymbol> symbols, const HuffmanCodes& codes, BitWriter& out) {
  for (const CodedSymbol& s : symbols) {
    out.Put(codes.code[s.symbol], codes.length[s.symbol]);
    // Extra bits follow the code, the order ReadCoefficients reads them in.
    if (s.extraBits > 0) out.Put(s.extra, s.extraBits);
  }
}

bool ReadCoefficients(BitReader& in, const HuffmanDecoder& decoder, std::span<std::int32_t> out,
                      std::string& why) {
  std::size_t pos = 0;
  while (pos < out.size()) {
    const int symbol = decoder.Decode(in);
    if (symbol < 0) {
      why = "coded data ends early or matches no Huffman code";
      return false;
    }
    std::uint32_t extra = 0;
    std::uint32_t run = 0;
    std::int32_t value = 0;
    const bool isRun =
        (symbol >= 1 && symbol <= kMaxShortRun) || symbol == kRun8 || symbol == kRun16;
    if (symbol >= 1 && symbol <= kMaxShortRun) {
      run = static_cast<std::uint32_t>(symbol);
    } else if (symbol == kRun8 || symbol == kRun16) {
      // A kRun8 or kRun16 carrying 0 fills nothing and leaves pos unchanged.
      if (!in.GetBits(symbol == kRun8 ? 8 : 16, extra)) {
        why = "coded data ends inside a zero run";
        return false;
      }
      run = extra;
    } else if (symbol >= kPositive8 && symbol <= kNegative16) {
      if (!in.GetBits(symbol <= kNegative8 ? 8 : 16, extra)) {
        why = "coded data ends inside a coefficient";
        return false;
      }
      value = (symbol == kPositive8 || symbol == kPositive16) ? static_cast<std::int32_t>(extra)
                                                              : -static_cast<std::int32_t>(extra);
    } else if (symbol >= kValueBias + kMinSmallValue && symbol <= kValueBias + kMaxSmallValue &&
               symbol != kValueBias) {
      value = symbol - kValueBias;
    } else {
      why = "undefined coefficient symbol " + std::to_string(symbol);
      return false;
    }
    if (isRun) {
      // pos < out.size() inside the loop, so this subtraction cannot underflow.
      if (run > out.size() - pos) {
        why = "zero run passes the end of the block";
        return false;
      }
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(pos), run, 0);
      pos += run;
    } else {
      out[pos++] = value;
    }
  }
  return true;
}

}  // namespace wsq::detail
