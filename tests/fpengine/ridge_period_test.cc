// The ridge period kept on the flow grid: measured on prints whose ridges are known, carried by
// the byte and packed forms, and compared under an alignment.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "feature_extraction.h"
#include "feature_set.h"
#include "fpengine/sample_file.h"
#include "matcher.h"
#include "packed_set.h"
#include "params.h"
#include "ridge_period_grid.h"
#include "synthetic_print.h"

namespace {

using fpengine::FlowGrid;
using fpengine::PeriodOfCode;

FlowGrid GridOf(const fptest::PrintSpec& spec, const fptest::Pose& pose = {}) {
  const fpengine::Params p;
  const auto ex = fpengine::ExtractFeatureSet(fptest::PrintSample(spec, pose),
                                              fpengine::FeatureKind::kVerification, p);
  return ex.set.flow;
}

// The median period over the cells that hold one (px), and how many do.
float MedianPeriod(const FlowGrid& g, int* cells) {
  std::vector<float> v;
  for (int i = 0; i < g.cols * g.rows; ++i) {
    if (g.period[i] != 0) v.push_back(PeriodOfCode(g.period[i]));
    EXPECT_TRUE(g.period[i] == 0 || g.code[i] != 0) << "period without flow at cell " << i;
  }
  *cells = static_cast<int>(v.size());
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

TEST(fpengine_ridge_period, MeasuredOnKnownRidges) {
  const double one_code = PeriodOfCode(2) - PeriodOfCode(1);
  for (const double period : {7.0, 9.0, 12.0}) {
    fptest::PrintSpec spec;
    spec.period = period;
    int cells = 0;
    const float median = MedianPeriod(GridOf(spec), &cells);
    EXPECT_GT(cells, 100) << period;
    EXPECT_NEAR(median, period, 1.5 * one_code) << period;
  }
}

TEST(fpengine_ridge_period, KeptByTheByteAndPackedForms) {
  fptest::PrintSpec spec;
  spec.period = 8.0;
  const fpengine::Params p;
  const auto ex = fpengine::ExtractFeatureSet(fptest::PrintSample(spec),
                                              fpengine::FeatureKind::kVerification, p);
  std::vector<std::uint8_t> bytes(fpengine::FeatureSize(ex.set.kind));
  ASSERT_TRUE(fpengine::WriteFeatureSet(ex.set, bytes));
  fpengine::MatchSet parsed;
  ASSERT_TRUE(fpengine::ParseFeatureSet(bytes, parsed));
  EXPECT_EQ(parsed.flow.period, ex.set.flow.period);
  std::vector<std::uint64_t> packed(fpengine::PackedWords(parsed));
  ASSERT_TRUE(fpengine::PackSet(parsed, packed));
  fpengine::MatchSet unpacked = parsed;
  unpacked.flow.period.fill(0);
  fpengine::UnpackSet(packed.data(), unpacked);
  fpengine::UnpackFlowCodes(packed.data(), unpacked);
  EXPECT_EQ(unpacked.flow.period, parsed.flow.period);
  EXPECT_EQ(unpacked.flow.code, parsed.flow.code);

  // A period where the grid holds no flow is refused.
  const std::size_t section = bytes.size() - fpengine::kFlowSectionSize;
  const int cells = parsed.flow.cols * parsed.flow.rows;
  int empty = 0;
  while (empty < cells && parsed.flow.code[empty] != 0)
    ++empty;
  ASSERT_LT(empty, cells);
  bytes[section + 4 + fpengine::kFlowCells / 2 + empty / 2] |=
      static_cast<std::uint8_t>(5 << (4 * (empty & 1)));
  const std::uint32_t sum = fpengine::FeatureChecksum(bytes);
  for (int i = 0; i < 4; ++i)
    bytes[12 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
  EXPECT_FALSE(fpengine::ParseFeatureSet(bytes, parsed));
}

TEST(fpengine_ridge_period, ComparedUnderAnAlignment) {
  // One finger twice (moved on the sensor), and a finger of other ridges.
  fptest::PrintSpec spec;
  spec.period = 8.0;
  const FlowGrid a = GridOf(spec);
  const FlowGrid moved = GridOf(spec);  // same pose: the alignment is the identity
  spec.period = 11.0;
  const FlowGrid wider = GridOf(spec);
  const auto same = fpengine::ComparePeriods(a, moved, {});
  const auto other = fpengine::ComparePeriods(a, wider, {});
  EXPECT_GT(same.overlap, 100);
  EXPECT_LT(same.rms(), 0.5f);
  EXPECT_GT(other.rms(), 2.0f);
  // Moved off each other: nothing in common; an empty grid compares with nothing.
  EXPECT_EQ(fpengine::ComparePeriods(a, moved, {0, 0, 0, 1000, 0}).overlap, 0);
  EXPECT_EQ(fpengine::ComparePeriods(a, FlowGrid{}, {}).overlap, 0);
}

// The sixteen-lane comparison (where the processor has it) gives the plain one's overlap and sum
// to the bit: synthetic and real prints, grids whose rows end inside a group of sixteen or fill
// the grid, cells that do not divide positions exactly, and alignments turned, shifted and off.
TEST(fpengine_ridge_period, WideComparisonSameBits) {
  std::vector<FlowGrid> grids;
  fptest::PrintSpec spec;
  for (const double period : {8.0, 10.5}) {
    spec.period = period;
    grids.push_back(GridOf(spec));
    grids.push_back(GridOf(spec, {12, 25, -15}));
  }
  for (const char* name : {"fvc2004_db1_b", "fvc2000_db3_b", "fvc2002_db2_b"}) {
    const std::filesystem::path dir = std::filesystem::path(DEDAL_DATA_DIR) / name;
    if (!std::filesystem::exists(dir)) continue;
    for (const char* file : {"101_1.tif", "101_2.tif", "102_3.tif"}) {
      const auto s = fpengine::SampleFromImageFile(dir / file, 500);
      ASSERT_TRUE(s.ok()) << s.error;
      const auto ex = fpengine::ExtractFeatureSet(s.sample, fpengine::FeatureKind::kVerification,
                                                  fpengine::Params{});
      grids.push_back(ex.set.flow);
    }
  }
  // Made-up grids: 30 x 34 and 32 x 32 cells of 24 and 16 px, periods everywhere but a few.
  std::uint32_t seed = 7;
  for (const auto& [cols, rows, cell] : {std::array{30, 34, 24}, std::array{32, 32, 16}}) {
    FlowGrid g;
    g.cols = cols, g.rows = rows, g.cell = cell;
    for (int i = 0; i < cols * rows; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const int code = static_cast<int>(seed >> 24) % (fpengine::kPeriodCodes + 2);
      g.code[i] = static_cast<std::uint8_t>(code == 0 ? 0 : 1);
      g.period[i] = static_cast<std::uint8_t>(std::min(code, fpengine::kPeriodCodes));
    }
    grids.push_back(g);
  }
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  int compared = 0, overlapping = 0;
  for (const FlowGrid& a : grids) {
    for (const FlowGrid& b : grids) {
      for (int k = 0; k < 20; ++k) {
        const float angle = static_cast<float>(k % 7 - 3) * 0.17f;
        fpengine::Alignment t{angle, 100.0f + 13.3f * (k % 5), 90.0f + 17.1f * (k % 4),
                              120.0f + 11.7f * (k % 3), 140.0f - 7.9f * (k % 6)};
        if (k == 0) t = {};
        if (k == 19) t.to_x = -900;  // off the other grid
        const auto x = fpengine::ComparePeriods(a, b, t, true);
        const auto y = fpengine::ComparePeriods(a, b, t, false);
        ASSERT_EQ(x.overlap, y.overlap) << k;
        ASSERT_EQ(bits(x.sum_sq), bits(y.sum_sq)) << k;
        ++compared;
        overlapping += y.overlap > 0;
      }
    }
  }
  EXPECT_GT(overlapping, compared / 2);
}

// The periods put a factor on the score: two impressions of one finger (moved and turned) whose
// periods agree score higher than their minutiae and flow alone; the same minutiae and flow over
// ridges of another period score lower.
TEST(fpengine_ridge_period, LiftsAGenuinePair) {
  fptest::PrintSpec spec;
  const fpengine::Params p;
  const auto parse = [&](const fptest::Pose& pose, fpengine::MatchSet& out) {
    const auto ex = fpengine::ExtractFeatureSet(fptest::PrintSample(spec, pose),
                                                fpengine::FeatureKind::kVerification, p);
    std::vector<std::uint8_t> bytes(fpengine::FeatureSize(ex.set.kind));
    ASSERT_TRUE(fpengine::WriteFeatureSet(ex.set, bytes));
    ASSERT_TRUE(fpengine::ParseFeatureSet(bytes, out));
  };
  fpengine::MatchSet a, b;
  ASSERT_NO_FATAL_FAILURE(parse({}, a));
  ASSERT_NO_FATAL_FAILURE(parse({10, 15, -10}, b));
  fpengine::MatchParams without = p.match;
  without.period_cells = 0;
  fpengine::MatchScratch scratch;
  const fpengine::MatchResult plain = fpengine::MatchSets(a, b, without, scratch);
  const fpengine::MatchResult fused = fpengine::MatchSets(a, b, p.match, scratch);
  ASSERT_GT(plain.raw, 0.0f);
  EXPECT_GE(fused.period.overlap, p.match.period_cells);
  EXPECT_LT(fused.period.rms(), p.match.period_rms);
  EXPECT_GT(fused.raw, plain.raw);
  EXPECT_LE(fused.raw, p.match.period_high * plain.raw * 1.0001f);
  // Ridges 2 px wider everywhere (3 codes): the factor's floor.
  fpengine::MatchSet wider = b;
  for (auto& code : wider.flow.period) {
    if (code != 0) code = static_cast<std::uint8_t>(std::min(15, code + 3));
  }
  const fpengine::MatchResult other = fpengine::MatchSets(a, wider, p.match, scratch);
  EXPECT_NEAR(other.raw, p.match.period_low * plain.raw, 1e-4f);
  // Too little overlap to tell: no factor.
  fpengine::MatchSet none = b;
  none.flow.period.fill(0);
  EXPECT_EQ(fpengine::MatchSets(a, none, p.match, scratch).raw, plain.raw);
}

}  // namespace
