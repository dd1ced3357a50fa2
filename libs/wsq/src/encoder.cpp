// Writing WSQ files: normalisation, transform, quantisation, per-image Huffman tables and the
// marker segments.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "block_coding.h"
#include "format.h"
#include "huffman.h"
#include "quantizer.h"
#include "subbands.h"
#include "wavelet.h"
#include "wsq/codec.h"

namespace wsq {

namespace {

using namespace detail;

// The coefficient range the shift and scale map the pixels into.
constexpr double kHalfRange = 128.0;

void WriteMarker(ByteWriter& w, std::uint16_t marker) {
  w.Put16(marker);
}

// The comment carries the NIST_COM text whose PPI line ReadComment parses back. snprintf returns
// the untruncated length, or a negative value on error, so the length is clamped to the buffer.
// The segment length adds 2 for its own field.
void WriteComment(ByteWriter& w, int width, int height, int ppi, float bitRate) {
  char text[256];
  const int n = std::snprintf(text, sizeof text,
                              "NIST_COM 9\nPIX_WIDTH %d\nPIX_HEIGHT %d\nPIX_DEPTH 8\nPPI %d\n"
                              "LOSSY 1\nCOLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE %f",
                              width, height, ppi, static_cast<double>(bitRate));
  const std::size_t len =
      static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1));
  WriteMarker(w, kCom);
  w.Put16(static_cast<std::uint32_t>(len + 2));
  w.PutBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text), len));
}

// Each filter is declared as 2 x size - 1 taps, so a 5-coefficient half filter is stated as 9.
// Each coefficient is written as a sign byte followed by its magnitude as a scaled number within
// 32 bits.
void WriteTransformTable(ByteWriter& w, const Filters& f) {
  WriteMarker(w, kDtt);
  w.Put16(kTransformTableLength);
  w.Put8(static_cast<std::uint8_t>(2 * f.low.size() - 1));
  w.Put8(static_cast<std::uint8_t>(2 * f.high.size() - 1));
  auto put = [&w](float c) {
    const Scaled s = ToScaled(std::fabs(static_cast<double>(c)), kLimit32);
    w.Put8(c < 0 ? 1 : 0);
    w.Put8(s.exponent);
    w.Put32(s.value);
  };
  for (float c : f.low)
    put(c);
  for (float c : f.high)
    put(c);
}

// All 64 width and zero pairs are written, including those for subbands that carry no data.
void WriteQuantTable(ByteWriter& w, const QuantTable& q) {
  WriteMarker(w, kDqt);
  w.Put16(kQuantTableLength);
  w.PutScaled16(q.binCentre);
  for (int k = 0; k < kSubbands; ++k) {
    w.PutScaled16(q.binWidth[k]);
    w.PutScaled16(q.zeroBin[k]);
  }
}

// Shift and scale arrive already round-tripped, so these bytes decode to exactly the values used
// to normalise the pixels.
void WriteFrame(ByteWriter& w, int width, int height, double shift, double scale) {
  WriteMarker(w, kSof);
  w.Put16(kFrameHeaderLength);
  w.Put8(kBlack);
  w.Put8(kWhite);
  w.Put16(static_cast<std::uint32_t>(height));
  w.Put16(static_cast<std::uint32_t>(width));
  w.PutScaled16(shift);
  w.PutScaled16(scale);
  w.Put8(kEncoderNumber);
  w.Put16(kSoftwareNumber);
}

// The length covers the 2-byte length field, the id byte, kMaxCodeLength count bytes and the
// symbols.
void WriteHuffmanTable(ByteWriter& w, int id, const HuffmanTable& t) {
  WriteMarker(w, kDht);
  w.Put16(static_cast<std::uint32_t>(2 + 1 + kMaxCodeLength + t.symbols.size()));
  w.Put8(static_cast<std::uint8_t>(id));
  for (std::uint8_t n : t.counts)
    w.Put8(n);
  w.PutBytes(t.symbols);
}

// The header length 3 covers the length field and the table id. The coded bits are appended
// straight onto the same byte vector: BitWriter stuffs 0x00 after each 0xFF, and Flush pads the
// last byte with ones.
void WriteBlock(ByteWriter& w, int tableId, std::span<const CodedSymbol> symbols,
                const HuffmanCodes& codes) {
  WriteMarker(w, kSob);
  w.Put16(3);
  w.Put8(static_cast<std::uint8_t>(tableId));
  BitWriter bits(w.bytes());
  WriteSymbols(symbols, codes, bits);
  bits.Flush();
}

// The frequencies of all listed blocks are pooled into one table; Encode gives block 0 its own
// table, and blocks 1 and 2 share one.
HuffmanTable TableFor(std::initializer_list<const std::vector<CodedSymbol>*> blocks) {
  std::array<std::uint32_t, kSymbolCount> freq{};
  for (const auto* b : blocks)
    CountSymbols(*b, freq);
  // An empty table is legal but unfriendly to other readers; give it one code.
  if (std::all_of(freq.begin(), freq.end(), [](std::uint32_t f) { return f == 0; })) freq[1] = 1;
  return BuildTable(freq);
}

}  // namespace

EncodeResult Encode(std::span<const std::uint8_t> pixels, int width, int height,
                    const EncodeSettings& settings) {
  EncodeResult result;
  auto refuse = [&result](std::string why) {
    result.error = {Status::kBadArgument, std::move(why)};
    return result;
  };
  if (width < kMinSide || height < kMinSide || width > kMaxSide || height > kMaxSide ||
      static_cast<std::int64_t>(width) * height > kMaxPixels) {
    return refuse("picture size outside what the codec accepts");
  }
  const std::size_t count = static_cast<std::size_t>(width) * height;
  if (pixels.size() < count) return refuse("fewer pixel bytes than width x height");
  // The test is written negated so that a NaN bit rate fails it and is refused.
  if (!(settings.bitRate >= kMinBitRate && settings.bitRate <= kMaxBitRate)) {
    return refuse("bit rate outside what the codec accepts");
  }

  // Shift and scale into about [-128, 128], with the values the file will state.
  std::uint64_t sum = 0;
  std::uint8_t lo = 255;
  std::uint8_t hi = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += pixels[i];
    lo = std::min(lo, pixels[i]);
    hi = std::max(hi, pixels[i]);
  }
  // The shift is the mean pixel rounded to what the file can store; for example, a mean of 127.3
  // is stored as 12730 with exponent 2.
  const double shift =
      RoundTripScaled(static_cast<double>(sum) / static_cast<double>(count), kLimit16);
  // The scale maps the pixel farther from the shift onto ±128. With shift 127.3, lo 10 and hi 240,
  // this gives 117.3 / 128 = 0.91640625, which is stored as 0.9164.
  double scale = std::max(hi - shift, shift - lo) / kHalfRange;
  // A flat picture gives scale 0, and 1.0 stands in for it so the division below stays finite; the
  // second check covers a scale that rounds to zero.
  if (scale <= 0) scale = 1.0;
  scale = RoundTripScaled(scale, kLimit16);
  if (scale <= 0) scale = 1.0;

  std::vector<float> plane(count);
  const float shiftF = static_cast<float>(shift);
  const float inverseScale = static_cast<float>(1.0 / scale);
  // Normalising with the stored shift and scale keeps the decoder's inverse consistent with the
  // encoder.
  for (std::size_t i = 0; i < count; ++i) {
    plane[i] = (static_cast<float>(pixels[i]) - shiftF) * inverseScale;
  }
  const SubbandLayout layout = ComputeLayout(width, height);
  const Filters filters = StandardFilters();
  Analyse(plane, width, layout, filters);
  const QuantTable quant = ChooseBinWidths(plane, width, layout, settings.bitRate);

  std::array<std::vector<CodedSymbol>, kBlocks> symbols;
  // Each block's coded subbands are quantised in subband order, row by row, which is the order
  // Decode walks the coefficients; subbands with zero width are skipped on both sides.
  for (int b = 0; b < kBlocks; ++b) {
    SymbolStream stream;
    for (int k = kBlockStart[b]; k < kBlockStart[b + 1]; ++k) {
      const float q = quant.binWidth[k];
      if (q <= 0) continue;
      const float z = quant.zeroBin[k];
      const float inverseQ = 1.0f / q;
      const Region& r = layout.bands[k];
      for (int y = 0; y < r.height; ++y) {
        const float* row = plane.data() + static_cast<std::ptrdiff_t>(r.y + y) * width + r.x;
        for (int x = 0; x < r.width; ++x)
          stream.Push(Quantize(row[x], inverseQ, z));
      }
    }
    symbols[b] = stream.Finish();
  }
  const HuffmanTable table0 = TableFor({&symbols[0]});
  const HuffmanTable table1 = TableFor({&symbols[1], &symbols[2]});
  HuffmanCodes codes0;
  HuffmanCodes codes1;
  MakeCodes(table0, codes0);
  MakeCodes(table1, codes1);

  ByteWriter w;
  w.bytes().reserve(count / 4 + 4096);
  // The transform, quantisation and frame segments must come before the first block, since
  // ReadBlock refuses coded data otherwise. Table 1 is written once and reused for block 2.
  WriteMarker(w, kSoi);
  WriteComment(w, width, height, settings.ppi, settings.bitRate);
  WriteTransformTable(w, filters);
  WriteQuantTable(w, quant);
  WriteFrame(w, width, height, shift, scale);
  WriteHuffmanTable(w, 0, table0);
  WriteBlock(w, 0, symbols[0], codes0);
  WriteHuffmanTable(w, 1, table1);
  WriteBlock(w, 1, symbols[1], codes1);
  WriteBlock(w, 1, symbols[2], codes1);
  WriteMarker(w, kEoi);
  result.bytes = std::move(w.bytes());
  return result;
}

}  // namespace wsq
