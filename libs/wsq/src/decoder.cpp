// Reading WSQ files: the marker segments, the coded blocks, and the inverse transform.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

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

// A segment length counts its own two bytes, so 2 is the smallest legal value and the payload is
// length - 2 bytes.
constexpr std::size_t kMinSegmentLength = 2;
// These are the tap counts the transform table must declare; the coefficients that follow are read
// into filters.low and filters.high at their existing sizes.
constexpr int kLowFilterTaps = 9;
constexpr int kHighFilterTaps = 7;
// A sign byte above 1 makes the whole transform table malformed.
constexpr std::uint8_t kMaxSign = 1;

// Decode uses width, height, meanShift and scale to rebuild pixels as sample x scale + meanShift;
// encoder and software are only copied into the facts.
struct Frame {
  int width = 0;
  int height = 0;
  double meanShift = 0;
  double scale = 0;
  int encoder = 0;
  int software = 0;
};

// Reads the file's segments in order; with decodeData, also the coded blocks.
class FileParser {
 public:
  // With decodeData false, the parser checks the structure and fills facts but never allocates or
  // decodes coefficients; ReadFacts relies on this.
  FileParser(std::span<const std::uint8_t> bytes, bool decodeData)
      : in_(bytes), decodeData_(decodeData) {}

  Error Run();

  FileFacts facts;
  // The first block header sizes this once to the total over all three blocks; each block then
  // decodes into its own slice, starting at BlockOffset.
  std::vector<std::int32_t> coefficients;  // all coded subbands, in subband order
  std::optional<Frame> frame;
  std::optional<QuantTable> quant;
  Filters filters = StandardFilters();
  // The layout is valid only after the frame header; BlockCoefficients and Decode read subband
  // regions from it.
  SubbandLayout layout;

 private:
  Error Fail(std::string why) { return {Status::kMalformed, std::move(why)}; }
  Error ReadSegment(std::uint16_t marker, ByteReader& seg);
  Error ReadComment(ByteReader& seg);
  Error ReadTransformTable(ByteReader& seg);
  Error ReadQuantTable(ByteReader& seg);
  Error ReadHuffmanTables(ByteReader& seg);
  Error ReadFrame(ByteReader& seg);
  Error ReadBlock(ByteReader& seg);
  std::size_t BlockCoefficients(int block) const;
  std::size_t BlockOffset(int block) const;

  ByteReader in_;
  bool decodeData_;
  bool haveTransform_ = false;
  // Huffman tables are indexed by slot id. A later table for the same slot replaces the earlier
  // one, so each block uses whatever the slot holds when that block is reached.
  std::array<std::optional<HuffmanTable>, kHuffmanTableSlots> tables_;
  // This counts the coded blocks seen so far, which also makes it the index of the next block.
  int blocks_ = 0;
};

// Each segment is cut into its own reader, so a handler cannot read past the declared length and
// must use all of it. The main reader is advanced past the payload before the handler runs.
Error FileParser::Run() {
  std::uint16_t marker = 0;
  if (!in_.Get16(marker) || marker != kSoi) return Fail("no start-of-image marker");
  for (;;) {
    if (!in_.Get16(marker)) return Fail("file ends before the end-of-image marker");
    if (marker == kEoi) break;
    // A second SOI passes this range check but fails in ReadSegment's default case; EOI never gets
    // here because it ends the loop first.
    if (marker < kSoi || marker > kCom) return Fail("unexpected marker " + std::to_string(marker));
    std::uint16_t length = 0;
    if (!in_.Get16(length)) return Fail("file ends inside a segment length");
    // Testing length < 2 first keeps length - 2 from going negative. For example, a length of 10
    // needs 8 bytes left.
    if (length < kMinSegmentLength || length - kMinSegmentLength > in_.remaining()) {
      return Fail("segment length passes the end of the file");
    }
    ByteReader seg(in_.Rest().first(length - kMinSegmentLength));
    in_.Skip(length - kMinSegmentLength);
    if (Error e = ReadSegment(marker, seg); e.status != Status::kOk) return e;
    if (seg.remaining() != 0) return Fail("segment longer than its content");
    if (marker == kSob) {
      // The coded data runs up to the next marker.
      std::span<const std::uint8_t> rest = in_.Rest();
      std::size_t end = 0;
      // A 0xFF byte followed by 0x00 is a stuffed pair and is stepped over whole; a 0xFF followed
      // by anything else is a marker and ends the data. For bytes 12 FF 00 34 FF A3, end stops at
      // 4.
      while (end < rest.size()) {
        if (rest[end] == 0xFF && end + 1 < rest.size() && rest[end + 1] != 0x00) break;
        end += (rest[end] == 0xFF) ? 2 : 1;
      }
      // A lone 0xFF as the last byte moves end two past it; this clamps end back to the data size.
      end = std::min(end, rest.size());
      if (decodeData_) {
        const std::size_t count = BlockCoefficients(blocks_);
        BitReader bits(rest.first(end));
        HuffmanDecoder decoder;
        std::uint8_t id = 0;
        // The table id is read again here because ReadSegment already consumed it, and ReadBlock
        // checked that the slot is in range and defined.
        seg.Seek(0);
        seg.Get8(id);
        // The decoder is rebuilt for every block because blocks may name different slots, or a
        // slot may be redefined between them.
        if (!decoder.Init(*tables_[id])) return Fail("Huffman table is not a prefix code");
        std::string why;
        // For example, block 1's slice starts right after all of block 0's coefficients, since
        // BlockOffset(1) equals BlockCoefficients(0).
        std::span<std::int32_t> out(coefficients.data() + BlockOffset(blocks_), count);
        if (!ReadCoefficients(bits, decoder, out, why)) {
          return Fail("block " + std::to_string(blocks_ + 1) + ": " + why);
        }
      }
      // The coded data is skipped whether or not it was decoded, so the next Get16 reads the
      // marker that ended it.
      in_.Skip(end);
      ++blocks_;
    }
  }
  if (!frame) return Fail("no frame header");
  // Every block whose subbands have positive bin widths must have appeared; blocks with no coded
  // subbands may be left out. Without a quantisation table, ReadBlock fails, so no block can have
  // been read and none is required.
  for (int b = blocks_; b < kBlocks; ++b) {
    if (quant && BlockCoefficients(b) > 0) return Fail("coded block missing");
  }
  facts.blocks = blocks_;
  return {};
}

// A restart-interval segment is accepted only with interval 0. Of the markers that pass Run's
// range check, only SOI reaches the default case.
Error FileParser::ReadSegment(std::uint16_t marker, ByteReader& seg) {
  switch (marker) {
    case kCom:
      return ReadComment(seg);
    case kDtt:
      return ReadTransformTable(seg);
    case kDqt:
      return ReadQuantTable(seg);
    case kDht:
      return ReadHuffmanTables(seg);
    case kSof:
      return ReadFrame(seg);
    case kSob:
      return ReadBlock(seg);
    case kDrt: {
      std::uint16_t interval = 0;
      if (!seg.Get16(interval)) return Fail("short restart-interval segment");
      if (interval != 0) return {Status::kUnsupported, "restart intervals are not supported"};
      return {};
    }
    default:
      return Fail("marker out of place: " + std::to_string(marker));
  }
}

// The whole payload is kept as one comment. In a comment that begins with NIST_COM, the integer
// after "\nPPI " (5 characters skipped) sets facts.ppi if it lies in -1..100000. An unparsable or
// out-of-range value leaves ppi as it was, and a later comment can override an earlier one.
Error FileParser::ReadComment(ByteReader& seg) {
  std::span<const std::uint8_t> text = seg.Rest();
  std::string comment(text.begin(), text.end());
  seg.Skip(text.size());
  if (comment.rfind("NIST_COM", 0) == 0) {
    std::size_t pos = comment.find("\nPPI ");
    if (pos != std::string::npos) {
      const char* p = comment.c_str() + pos + 5;
      char* endp = nullptr;
      const long ppi = std::strtol(p, &endp, 10);
      if (endp != p && ppi >= -1 && ppi <= 100000) facts.ppi = static_cast<int>(ppi);
    }
  }
  facts.comments.push_back(std::move(comment));
  return {};
}

// Each coefficient is a sign byte, an exponent byte and a 32-bit value standing for value /
// 10^exponent; sign 1, exponent 3 and value 1234 give -1.234. They overwrite the standard filters
// in place.
Error FileParser::ReadTransformTable(ByteReader& seg) {
  std::uint8_t lowTaps = 0;
  std::uint8_t highTaps = 0;
  if (!seg.Get8(lowTaps) || !seg.Get8(highTaps)) return Fail("short transform table");
  if (lowTaps != kLowFilterTaps || highTaps != kHighFilterTaps) {
    return {Status::kUnsupported, "filters other than the 9/7 pair are not supported"};
  }
  auto readCoefficient = [&seg](float& v) {
    std::uint8_t sign = 0;
    std::uint8_t exponent = 0;
    std::uint32_t value = 0;
    if (!seg.Get8(sign) || !seg.Get8(exponent) || !seg.Get32(value) || sign > kMaxSign) {
      return false;
    }
    const double x = ScaledValue(exponent, value);
    v = static_cast<float>(sign ? -x : x);
    return true;
  };
  for (float& c : filters.low) {
    if (!readCoefficient(c)) return Fail("bad transform table");
  }
  for (float& c : filters.high) {
    if (!readCoefficient(c)) return Fail("bad transform table");
  }
  // ReadBlock refuses coded data until this flag is set.
  haveTransform_ = true;
  return {};
}

// Widths for subbands 60..63 are forced to zero, and a zero width marks a subband as absent from
// the coded data; codedSubbands counts the positive widths.
Error FileParser::ReadQuantTable(ByteReader& seg) {
  QuantTable q;
  double centre = 0;
  if (!seg.GetScaled16(centre)) return Fail("short quantisation table");
  q.binCentre = static_cast<float>(centre);
  for (int k = 0; k < kSubbands; ++k) {
    double width = 0;
    double zero = 0;
    if (!seg.GetScaled16(width) || !seg.GetScaled16(zero)) return Fail("short quantisation table");
    q.binWidth[k] = k < kCodedSubbands ? static_cast<float>(width) : 0.0f;
    q.zeroBin[k] = static_cast<float>(zero);
  }
  // Block sizes and the coefficient buffer were already computed from the earlier table, so a
  // table arriving after a block is refused.
  if (blocks_ > 0) return Fail("quantisation table after coded data");
  quant = q;
  facts.binCentre = q.binCentre;
  facts.codedSubbands = static_cast<int>(
      std::count_if(q.binWidth.begin(), q.binWidth.end(), [](float w) { return w > 0; }));
  return {};
}

// One segment may hold several tables back to back, each made of an id byte, the length counts,
// then the symbols. facts.huffmanTables counts distinct slots, not redefinitions.
Error FileParser::ReadHuffmanTables(ByteReader& seg) {
  while (seg.remaining() > 0) {
    std::uint8_t id = 0;
    HuffmanTable table;
    if (!seg.Get8(id) || id >= kHuffmanTableSlots) return Fail("bad Huffman table number");
    int total = 0;
    for (auto& n : table.counts) {
      if (!seg.Get8(n)) return Fail("short Huffman table");
      total += n;
    }
    // Checking total against what remains guarantees that the unchecked Get8 calls below cannot
    // run out of bytes.
    if (total > kSymbolCount || static_cast<std::size_t>(total) > seg.remaining()) {
      return Fail("Huffman table lists more symbols than it holds");
    }
    table.symbols.resize(static_cast<std::size_t>(total));
    for (auto& s : table.symbols)
      seg.Get8(s);
    HuffmanCodes codes;
    // The codes themselves are discarded; this only checks that the counts fit their lengths as a
    // prefix code.
    if (!MakeCodes(table, codes)) return Fail("Huffman table is not a prefix code");
    if (!tables_[id]) ++facts.huffmanTables;
    tables_[id] = std::move(table);
  }
  return {};
}

// The black and white levels are read only to keep the field positions; they do not affect
// decoding. Sizes below kMinSide or above the maximums are reported as unsupported rather than
// malformed.
Error FileParser::ReadFrame(ByteReader& seg) {
  if (frame) return Fail("second frame header");
  std::uint8_t black = 0;
  std::uint8_t white = 0;
  std::uint16_t height = 0;
  std::uint16_t width = 0;
  Frame f;
  std::uint8_t encoder = 0;
  std::uint16_t software = 0;
  if (!seg.Get8(black) || !seg.Get8(white) || !seg.Get16(height) || !seg.Get16(width) ||
      !seg.GetScaled16(f.meanShift) || !seg.GetScaled16(f.scale) || !seg.Get8(encoder) ||
      !seg.Get16(software)) {
    return Fail("short frame header");
  }
  if (width < kMinSide || height < kMinSide) {
    return {Status::kUnsupported, "picture smaller than the codec handles"};
  }
  if (width > kMaxSide || height > kMaxSide ||
      static_cast<std::int64_t>(width) * height > kMaxPixels) {
    return {Status::kUnsupported, "picture larger than the codec accepts"};
  }
  f.width = width;
  f.height = height;
  f.encoder = encoder;
  f.software = software;
  frame = f;
  layout = ComputeLayout(width, height);
  facts.width = width;
  facts.height = height;
  facts.meanShift = static_cast<float>(f.meanShift);
  facts.scale = static_cast<float>(f.scale);
  facts.encoder = encoder;
  facts.software = software;
  return {};
}

// This is the sum of the areas of the block's subbands that have positive bin widths, where block
// b covers subbands kBlockStart[b] up to kBlockStart[b+1]. It is 0 until both the frame and
// quantisation headers are known, and 0 for any block index of kBlocks or more.
std::size_t FileParser::BlockCoefficients(int block) const {
  std::size_t n = 0;
  if (!quant || !frame || block >= kBlocks) return 0;
  for (int k = kBlockStart[block]; k < kBlockStart[block + 1]; ++k) {
    if (quant->binWidth[k] > 0) {
      n += static_cast<std::size_t>(layout.bands[k].width) * layout.bands[k].height;
    }
  }
  return n;
}

// BlockOffset(kBlocks) gives the total coefficient count, which ReadBlock uses to size the buffer.
std::size_t FileParser::BlockOffset(int block) const {
  std::size_t n = 0;
  for (int b = 0; b < block; ++b)
    n += BlockCoefficients(b);
  return n;
}

// The id is read first so that a short segment is reported as such. The buffer is allocated
// zero-filled on the first block only.
Error FileParser::ReadBlock(ByteReader& seg) {
  std::uint8_t id = 0;
  if (!seg.Get8(id)) return Fail("short block header");
  if (!frame || !quant) return Fail("coded block before the frame and quantisation headers");
  if (!haveTransform_) return Fail("coded block before the transform table");
  if (blocks_ >= kBlocks) return Fail("more than three coded blocks");
  if (id >= kHuffmanTableSlots || !tables_[id])
    return Fail("block uses an undefined Huffman table");
  if (decodeData_ && coefficients.empty()) {
    coefficients.assign(BlockOffset(kBlocks), 0);
  }
  return {};
}

}  // namespace

// Each coded subband is dequantised into its region of a full-size plane; uncoded subbands stay
// zero. The inverse transform then runs in place, and each sample becomes a pixel through scale
// and shift.
DecodeResult Decode(std::span<const std::uint8_t> bytes) {
  DecodeResult result;
  FileParser parser(bytes, true);
  result.error = parser.Run();
  if (result.error.status != Status::kOk) return result;
  const Frame& f = *parser.frame;
  const int width = f.width;
  const int height = f.height;
  std::vector<float> plane(static_cast<std::size_t>(width) * height, 0.0f);
  // A file with a frame header but no quantisation table passes Run and decodes to a flat picture
  // at the rounded mean shift.
  if (parser.quant) {
    const QuantTable& q = *parser.quant;
    // The parser sized the coefficients to exactly the coded subbands' areas.
    const std::int32_t* next = parser.coefficients.data();
    for (int k = 0; k < kCodedSubbands; ++k) {
      if (q.binWidth[k] <= 0) continue;
      const Region& r = parser.layout.bands[k];
      const float bin = q.binWidth[k];
      const float zero = q.zeroBin[k];
      for (int y = 0; y < r.height; ++y) {
        float* row = plane.data() + static_cast<std::ptrdiff_t>(r.y + y) * width + r.x;
        for (int x = 0; x < r.width; ++x)
          row[x] = Dequantize(next[x], bin, zero, q.binCentre);
        next += r.width;
      }
    }
  }
  Synthesise(plane, width, parser.layout, parser.filters);
  GreyPicture& pic = result.picture;
  pic.width = width;
  pic.height = height;
  pic.ppi = parser.facts.ppi;
  pic.pixels.resize(plane.size());
  const float scale = static_cast<float>(f.scale);
  const float shift = static_cast<float>(f.meanShift);
  for (std::size_t i = 0; i < plane.size(); ++i) {
    // Round half up and clip; std::max puts a NaN from a hostile filter table on 0.
    const float v = std::min(255.0f, std::max(0.0f, plane[i] * scale + shift + 0.5f));
    pic.pixels[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
  }
  return result;
}

// This performs the same structural checks as Decode without decoding coefficients; facts are
// copied only on success.
FactsResult ReadFacts(std::span<const std::uint8_t> bytes) {
  FactsResult result;
  FileParser parser(bytes, false);
  result.error = parser.Run();
  if (result.error.status == Status::kOk) result.facts = parser.facts;
  return result;
}

}  // namespace wsq
