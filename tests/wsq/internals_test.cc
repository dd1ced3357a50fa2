// The codec's stages one by one: subband layout, filter bank, Huffman tables, block symbols.

#include <gtest/gtest.h>

#include <random>

#include "block_coding.h"
#include "huffman.h"
#include "subbands.h"
#include "wavelet.h"

namespace wsq::detail {
namespace {

struct Size {
  int width;
  int height;
};
// Even and odd sides, the smallest accepted, and the sizes of the three data sets.
const Size kSizes[] = {{32, 32},   {33, 47},   {61, 32},  {388, 374},
                       {288, 384}, {300, 300}, {257, 131}};

// For every size the layout must have 20 splits, and its bands must be at least 1x1 and cover each
// pixel exactly once.
TEST(wsqLayout, SubbandsTileThePlaneOnce) {
  for (const Size s : kSizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const SubbandLayout layout = ComputeLayout(s.width, s.height);
    EXPECT_EQ(layout.splits.size(), 20u);
    // Each band adds one to the pixels it covers, so an overlap leaves a 2 and a gap leaves a 0.
    std::vector<int> cover(static_cast<std::size_t>(s.width) * s.height, 0);
    for (const Region& r : layout.bands) {
      EXPECT_GE(r.width, 1);
      EXPECT_GE(r.height, 1);
      for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x)
          ++cover[static_cast<std::size_t>(y) * s.width + x];
      }
    }
    EXPECT_TRUE(std::all_of(cover.begin(), cover.end(), [](int c) { return c == 1; }));
  }
}

TEST(wsqLayout, OddSidesGiveTheLowPassHalfTheExtraSample) {
  const SubbandLayout layout = ComputeLayout(33, 47);
  // First split: low-pass quarter first and larger, high-pass second.
  EXPECT_EQ(layout.bands[52].x, 17);  // top-right quarter starts after 17 low-pass columns
  EXPECT_EQ(layout.bands[56].y, 24);  // bottom-left quarter starts after 24 low-pass rows
  // A mirrored region puts its high-pass half (the shorter one) first.
  const auto q = SplitRegion({0, 0, 33, 47, true, true});
  EXPECT_EQ(q[0].width, 16);
  EXPECT_EQ(q[0].height, 23);
}

// Analysis followed by synthesis with the standard filters must give back random values in [-100,
// 100) to within 1e-3 at every size; seed 3 keeps the input the same on each run.
TEST(wsqTransform, PerfectReconstructionWithAllSubbands) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  for (const Size s : kSizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    std::vector<float> plane(static_cast<std::size_t>(s.width) * s.height);
    for (float& v : plane)
      v = value(rng);
    const std::vector<float> original = plane;
    SubbandLayout layout = ComputeLayout(s.width, s.height);
    Analyse(plane, s.width, layout, StandardFilters());
    Synthesise(plane, s.width, layout, StandardFilters());
    float worst = 0;
    for (std::size_t i = 0; i < plane.size(); ++i)
      worst = std::max(worst, std::abs(plane[i] - original[i]));
    EXPECT_LT(worst, 1e-3f);
  }
}

// Round trip of a symbol sequence through a table built for it.
std::vector<int> RoundTrip(const std::vector<int>& sequence, const HuffmanTable& table) {
  // EXPECT rather than ASSERT is used here because ASSERT can only appear in functions returning
  // void.
  HuffmanCodes codes;
  EXPECT_TRUE(MakeCodes(table, codes));
  std::vector<std::uint8_t> bytes;
  BitWriter writer(bytes);
  for (int s : sequence)
    writer.Put(codes.code[s], codes.length[s]);
  writer.Flush();
  HuffmanDecoder decoder;
  EXPECT_TRUE(decoder.Init(table));
  BitReader reader(bytes);
  std::vector<int> out;
  // Only as many symbols are read back as were written, so the flush padding is never decoded.
  for (std::size_t i = 0; i < sequence.size(); ++i)
    out.push_back(decoder.Decode(reader));
  return out;
}

TEST(wsqHuffman, SkewedFrequenciesStayWithinSixteenBits) {
  // Fibonacci frequencies make an unlimited Huffman code about 40 bits deep.
  std::array<std::uint32_t, kSymbolCount> freq{};
  // The frequencies run 1, 1, 2, 3, 5, ... on symbols 100 to 139.
  std::uint32_t a = 1;
  std::uint32_t b = 1;
  for (int s = 0; s < 40; ++s) {
    freq[s + 100] = a;
    const std::uint32_t c = a + b;
    a = b;
    b = c;
  }
  const HuffmanTable table = BuildTable(freq);
  EXPECT_EQ(table.symbols.size(), 40u);
  HuffmanCodes codes;
  ASSERT_TRUE(MakeCodes(table, codes));
  for (int s = 100; s < 140; ++s) {
    // Each of the 40 symbols must get a code no longer than kMaxCodeLength.
    ASSERT_GT(codes.length[s], 0);
    ASSERT_LE(codes.length[s], kMaxCodeLength);
    // No code is all one bits.
    EXPECT_NE(codes.code[s], (1u << codes.length[s]) - 1) << s;
  }
  std::vector<int> sequence;
  for (int s = 100; s < 140; ++s)
    sequence.push_back(s);
  EXPECT_EQ(RoundTrip(sequence, table), sequence);
}

// Even a table with one symbol must give it a code of nonzero length, so three copies of symbol 7
// round trip.
TEST(wsqHuffman, SingleSymbolTable) {
  std::array<std::uint32_t, kSymbolCount> freq{};
  freq[7] = 1000;
  const HuffmanTable table = BuildTable(freq);
  ASSERT_EQ(table.symbols.size(), 1u);
  EXPECT_EQ(RoundTrip({7, 7, 7}, table), (std::vector<int>{7, 7, 7}));
}

// Only two one-bit codes exist, so both the code builder and the decoder must refuse a table
// asking for three.
TEST(wsqHuffman, OverfullTableIsRefused) {
  HuffmanTable table;
  table.counts[0] = 3;  // three codes of one bit
  table.symbols = {1, 2, 3};
  HuffmanCodes codes;
  EXPECT_FALSE(MakeCodes(table, codes));
  HuffmanDecoder decoder;
  EXPECT_FALSE(decoder.Init(table));
}

// The writer follows each 0xFF byte with 0x00. The single 1 bit is padded with ones to 0xFF, which
// is stuffed again. The reader drops the stuffing, giving 0xFF12 and then 0xFF.
TEST(wsqHuffman, StuffedByteFollowsEveryFF) {
  std::vector<std::uint8_t> bytes;
  BitWriter writer(bytes);
  writer.Put(0xFF, 8);
  writer.Put(0x12, 8);
  writer.Put(0x1, 1);
  writer.Flush();
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xFF, 0x00, 0x12, 0xFF, 0x00}));
  BitReader reader(bytes);
  std::uint32_t v = 0;
  ASSERT_TRUE(reader.GetBits(16, v));
  EXPECT_EQ(v, 0xFF12u);
  ASSERT_TRUE(reader.GetBits(8, v));
  EXPECT_EQ(v, 0xFFu);
  EXPECT_FALSE(reader.GetBits(1, v));  // never past the segment
}

// Values sit on both sides of 74/75, 255/256 and 65535, and the zero runs on both sides of each
// run-escape limit.
TEST(wsqBlockCoding, RunsAndEscapesRoundTrip) {
  std::vector<std::int32_t> values = {1,    -1,  74,   75,    -73,    -74, 255,
                                      -255, 256, -256, 65535, -65535, 0,   5};
  auto zeros = [&values](std::size_t n) { values.resize(values.size() + n, 0); };
  zeros(100);  // longest short run
  values.push_back(3);
  zeros(101);  // 8-bit run escape
  values.push_back(-3);
  zeros(256);  // 16-bit run escape
  values.push_back(9);
  zeros(70000);  // longer than one escape
  const std::vector<CodedSymbol> symbols = ToSymbols(values);
  std::array<std::uint32_t, kSymbolCount> freq{};
  CountSymbols(symbols, freq);
  const HuffmanTable table = BuildTable(freq);
  HuffmanCodes codes;
  ASSERT_TRUE(MakeCodes(table, codes));
  std::vector<std::uint8_t> bytes;
  BitWriter writer(bytes);
  WriteSymbols(symbols, codes, writer);
  writer.Flush();
  HuffmanDecoder decoder;
  ASSERT_TRUE(decoder.Init(table));
  BitReader reader(bytes);
  // Filling with 42 shows up any coefficient the reader leaves unwritten.
  std::vector<std::int32_t> out(values.size(), 42);
  std::string why;
  ASSERT_TRUE(ReadCoefficients(reader, decoder, out, why)) << why;
  EXPECT_EQ(out, values);
}

// The 50 zeros are written as symbols but only 49 slots are offered, so the reader must refuse and
// name the run in its reason.
TEST(wsqBlockCoding, RunPastTheBlockEndIsRefused) {
  const std::vector<CodedSymbol> symbols = ToSymbols(std::vector<std::int32_t>(50, 0));
  std::array<std::uint32_t, kSymbolCount> freq{};
  CountSymbols(symbols, freq);
  const HuffmanTable table = BuildTable(freq);
  HuffmanCodes codes;
  MakeCodes(table, codes);
  std::vector<std::uint8_t> bytes;
  BitWriter writer(bytes);
  WriteSymbols(symbols, codes, writer);
  writer.Flush();
  HuffmanDecoder decoder;
  decoder.Init(table);
  BitReader reader(bytes);
  std::vector<std::int32_t> out(49);
  std::string why;
  EXPECT_FALSE(ReadCoefficients(reader, decoder, out, why));
  EXPECT_NE(why.find("run"), std::string::npos);
}

}  // namespace
}  // namespace wsq::detail
