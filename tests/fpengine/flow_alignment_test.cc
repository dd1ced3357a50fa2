// Alignments found from the ridge flow alone, and their use where the minutiae give none.

#include "flow_alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "coarse_flow.h"
#include "cpu_features.h"
#include "engine_fixture.h"
#include "feature_set.h"
#include "fpengine/sample_file.h"
#include "matcher.h"
#include "params.h"
#include "synthetic_print.h"

namespace {

using fpengine::Alignment;
using fpengine::FlowGrid;

constexpr float kDegree = 3.14159265f / 180;

// A loop-like field: half the angle around a core, bent a little across the picture, so that
// no two placements look alike.
float LoopAngle(float x, float y) {
  return 0.5f * std::atan2(y - 170.0f, x - 210.0f) + 0.0025f * x + 0.3f;
}

// A grid of 16-px cells over a picture of cols x rows cells; where `t` (b onto a) places a
// cell's centre inside the first picture it holds the loop field seen from b's frame.
FlowGrid Seen(const Alignment& t, int cols, int rows) {
  FlowGrid g;
  g.cell = 16, g.cols = cols, g.rows = rows;
  const float c = std::cos(t.angle), s = std::sin(t.angle);
  for (int r = 0; r < rows; ++r) {
    for (int col = 0; col < cols; ++col) {
      const float bx = (col + 0.5f) * 16 - t.from_x, by = (r + 0.5f) * 16 - t.from_y;
      const float x = c * bx - s * by + t.to_x, y = s * bx + c * by + t.to_y;
      if (x < 0 || y < 0 || x >= 400 || y >= 384) continue;
      g.code[r * cols + col] =
          static_cast<std::uint8_t>(fpengine::FlowCode(LoopAngle(x, y) - t.angle));
    }
  }
  return g;
}

TEST(fpengine_flow_alignment, FindsTurnAndShift) {
  const FlowGrid a = Seen({}, 25, 24);
  const fpengine::FlowSearchParams p;
  const Alignment cases[] = {
      {0, 200, 190, 200, 190},              // laid on each other
      {20 * kDegree, 200, 190, 240, 160},   // turned and moved
      {-25 * kDegree, 180, 200, 130, 240},  // the other way
      {8 * kDegree, 150, 120, 260, 250},    // a small overlap in a corner
  };
  for (const Alignment& truth : cases) {
    const FlowGrid b = Seen(truth, 22, 22);
    Alignment found[2];
    ASSERT_GE(fpengine::SearchFlowAlignments(a, b, p, found, 2), 1) << truth.angle;
    const Alignment& t = found[0];
    EXPECT_NEAR(t.angle, truth.angle, 5 * kDegree);
    // b's points over the overlap land where the true alignment puts them, within a cell.
    const float ct = std::cos(truth.angle), st = std::sin(truth.angle);
    const float bx = t.from_x, by = t.from_y;  // the found anchor lies inside the overlap
    const float tx = ct * (bx - truth.from_x) - st * (by - truth.from_y) + truth.to_x;
    const float ty = st * (bx - truth.from_x) + ct * (by - truth.from_y) + truth.to_y;
    EXPECT_LT(std::hypot(tx - t.to_x, ty - t.to_y), 16.0f) << truth.angle;
  }
}

TEST(fpengine_flow_alignment, NothingToFind) {
  const FlowGrid a = Seen({}, 25, 24);
  const fpengine::FlowSearchParams p;
  Alignment found[2];
  EXPECT_EQ(fpengine::SearchFlowAlignments(a, FlowGrid{}, p, found, 2), 0);
  EXPECT_EQ(fpengine::SearchFlowAlignments(FlowGrid{}, a, p, found, 2), 0);
  EXPECT_EQ(fpengine::SearchFlowAlignments(a, a, p, found, 0), 0);
  // Fewer cells than the least overlap.
  const FlowGrid tiny = Seen({}, 4, 4);
  EXPECT_EQ(fpengine::SearchFlowAlignments(a, tiny, p, found, 2), 0);
  // Grids of any cell size the format takes stay in bounds.
  FlowGrid coarse = Seen({}, 25, 24);
  coarse.cell = 64;
  FlowGrid fine = Seen({}, 32, 32);
  fine.cell = 8;
  EXPECT_GE(fpengine::SearchFlowAlignments(coarse, fine, p, found, 2), 0);
  EXPECT_GE(fpengine::SearchFlowAlignments(fine, coarse, p, found, 2), 0);
}

class fpengine_flow_alignment_match : public fptest::EngineTest {};

// Two impressions of one print with no alignment from the local pairs (none tried, as when
// none of them is right): the flow's own alignment pairs the minutiae.
TEST_F(fpengine_flow_alignment_match, FlowAlignmentStandsInForLocalPairs) {
  fptest::PrintSpec spec;
  const auto first = Extract(fptest::PrintSample(spec), FX_PURPOSE_PREREGISTRATION);
  const auto second = Extract(fptest::PrintSample(spec, {20, 15, -12}));
  ASSERT_EQ(first.created, 1);
  ASSERT_EQ(second.created, 1);
  fpengine::MatchSet a, b;
  ASSERT_TRUE(fpengine::ParseFeatureSet(first.set, a));
  ASSERT_TRUE(fpengine::ParseFeatureSet(second.set, b));
  fpengine::MatchParams mp = fpengine::DefaultParams().match;
  mp.flow_search_relaxation = 1;  // whatever the relaxation of this pair
  mp.hypotheses = 0;
  mp.sparse_cylinders = 0;  // nor from every pair of minutiae
  fpengine::MatchParams off = mp;
  off.flow_search_below = 0;
  fpengine::MatchScratch scratch;
  const fpengine::MatchResult with = fpengine::MatchSets(a, b, mp, scratch);
  const float without = fpengine::MatchSets(a, b, off, scratch).raw;
  EXPECT_EQ(without, 0.0f);
  EXPECT_GT(with.raw, 0.1f);
  EXPECT_GT(with.flow_mean, 0.9f);
  // Where an alignment of the local pairs has the flow agreeing, no search is made.
  const fpengine::MatchParams plain = fpengine::DefaultParams().match;
  fpengine::MatchParams plain_off = plain;
  plain_off.flow_search_below = 0;
  EXPECT_EQ(fpengine::MatchSets(a, b, plain, scratch).raw,
            fpengine::MatchSets(a, b, plain_off, scratch).raw);
}

// Flow grids to compare: the loop field seen under several placements, synthetic prints, and
// real impressions (dry, wet, distorted) where the shared data folder exists.
class fpengine_flow_alignment_same : public fptest::EngineTest {
 protected:
  std::vector<FlowGrid> Grids() {
    std::vector<FlowGrid> grids;
    for (const Alignment& t : {Alignment{}, Alignment{20 * kDegree, 200, 190, 240, 160},
                               Alignment{-25 * kDegree, 180, 200, 130, 240},
                               Alignment{8 * kDegree, 150, 120, 260, 250}}) {
      grids.push_back(Seen(t, 22, 22));
    }
    std::vector<std::vector<std::uint8_t>> sets;
    for (const std::uint64_t seed : {1, 2}) {
      fptest::PrintSpec spec;
      spec.seed = seed;
      sets.push_back(Extract(fptest::PrintSample(spec)).set);
      sets.push_back(Extract(fptest::PrintSample(spec, {15, 20, -10})).set);
    }
    for (const char* name : {"fvc2004_db1_b", "fvc2000_db3_b", "fvc2002_db3_b"}) {
      const std::filesystem::path dir = std::filesystem::path(DEDAL_DATA_DIR) / name;
      if (!std::filesystem::exists(dir)) continue;
      for (int finger = 101; finger <= 103; ++finger) {
        for (int impression : {1, 2}) {
          const auto file =
              dir / (std::to_string(finger) + "_" + std::to_string(impression) + ".tif");
          const auto sample = fpengine::SampleFromImageFile(file, 500);
          if (sample.ok()) sets.push_back(Extract(sample.sample).set);
        }
      }
    }
    for (const auto& bytes : sets) {
      fpengine::MatchSet m;
      if (fpengine::ParseFeatureSet(bytes, m) && !m.flow.empty()) grids.push_back(m.flow);
    }
    return grids;
  }
};

// The flow's estimate holds CompareFlow's overlap exactly and its sum within the bound it gives,
// under turns and shifts wide and small, for every pair of grids.
TEST_F(fpengine_flow_alignment_same, EstimateBoundsTheFlowSum) {
  const std::vector<FlowGrid> grids = Grids();
  ASSERT_GE(grids.size(), 8u);
  int estimated = 0, overlapping = 0;
  for (const FlowGrid& a : grids) {
    fpengine::FlowRows rows;
    fpengine::FindFlowRows(a, rows);
    for (const FlowGrid& b : grids) {
      for (int k = 0; k < 24; ++k) {
        const float angle = (k % 7 - 3) * 9.7f * kDegree;
        const Alignment t{angle, 100.0f + 13.3f * (k % 5), 90.0f + 17.1f * (k % 4),
                          120.0f + 11.7f * (k % 3), 140.0f - 7.9f * (k % 6)};
        const fpengine::FlowAgreement f = fpengine::CompareFlow(a, b, t);
        fpengine::FlowEstimate e;
        if (!fpengine::EstimateFlow(a, rows, b, t, e)) continue;
        ++estimated;
        overlapping += f.overlap > 0;
        ASSERT_EQ(e.overlap, f.overlap) << k;
        EXPECT_LE(std::fabs(e.sum - f.sum_cos), e.error) << k;
        EXPECT_LT(e.error, 0.1);
      }
    }
  }
#ifdef FPENGINE_AVX512
  if (fpengine::HasAvx512()) {
    EXPECT_GT(estimated, 0);
    EXPECT_GT(overlapping, estimated / 4);
  }
#endif
  // Positions past what 32-bit lanes hold are refused, not wrapped.
  fpengine::FlowRows rows;
  fpengine::FindFlowRows(grids[0], rows);
  fpengine::FlowEstimate e;
  EXPECT_FALSE(fpengine::EstimateFlow(grids[0], rows, grids[1], {0, 3e5f, 0, 0, 0}, e));
}

// The search's sixteen-lane coarse sums and its estimated steps find the plain forms'
// alignments, to the bit, for every ordered pair of grids.
TEST_F(fpengine_flow_alignment_same, WideSearchFindsThePlainAlignments) {
  const std::vector<FlowGrid> grids = Grids();
  fpengine::FlowSearchParams wide, plain;
  plain.wide = false;
  int found = 0;
  for (const FlowGrid& a : grids) {
    for (const FlowGrid& b : grids) {
      Alignment x[4], y[4];
      const int n = fpengine::SearchFlowAlignments(a, b, wide, x, 4);
      ASSERT_EQ(n, fpengine::SearchFlowAlignments(a, b, plain, y, 4));
      for (int q = 0; q < n; ++q)
        EXPECT_EQ(std::memcmp(&x[q], &y[q], sizeof(Alignment)), 0) << q;
      found += n;
    }
  }
  EXPECT_GT(found, 0);
}

// The coarse stage's shift sums in lanes equal the plain loop's to the bit, for every ordered
// pair of pooled grids under turns that land the cells across the other grid's edges, with
// one and two groups of sixteen shifts a row and an odd count of rows.
TEST_F(fpengine_flow_alignment_same, WideShiftSumsSameBits) {
  const std::vector<FlowGrid> grids = Grids();
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  int summed = 0;
  for (const FlowGrid& a : grids) {
    fpengine::CoarseFlow ca, cb;
    fpengine::PoolFlow(a, 32, ca);
    for (const FlowGrid& b : grids) {
      fpengine::PoolFlow(b, 32, cb);
      for (const int side : {9, 21, 32}) {
        for (const float angle : {0.0f, 0.3f, -0.5f}) {
          const float c = std::cos(angle), s = std::sin(angle);
          std::vector<fpengine::LandedCell> landed;
          for (int q = 0; q < ca.cols * ca.rows; ++q) {
            if (ca.On(q) == 0) continue;
            const float x = static_cast<float>(q % ca.cols) - 0.5f * ca.cols;
            const float y = static_cast<float>(q / ca.cols) - 0.5f * ca.rows;
            const int ix = static_cast<int>(std::floor(c * x + s * y)) - side / 4;
            const int iy = static_cast<int>(std::floor(-s * x + c * y)) - side / 3;
            const int kx0 = std::max(0, -ix), kx1 = std::min(side, cb.cols - ix);
            const int ky0 = std::max(0, -iy), ky1 = std::min(side, cb.rows - iy);
            if (kx0 >= kx1 || ky0 >= ky1) continue;
            landed.push_back({ca.C(q), ca.S(q), ix, iy, kx0, kx1, ky0, ky1});
          }
          fpengine::ShiftSums wide, plain;
          const int n = static_cast<int>(landed.size());
          fpengine::SumShifts(cb, landed.data(), n, side, wide, true);
          fpengine::SumShifts(cb, landed.data(), n, side, plain, false);
          for (int ky = 0; ky < side; ++ky) {
            for (int kx = 0; kx < side; ++kx) {
              const int k = ky * fpengine::kMostShifts + kx;
              ASSERT_EQ(bits(wide.re[k]), bits(plain.re[k])) << side << " " << k;
              ASSERT_EQ(bits(wide.im[k]), bits(plain.im[k])) << side << " " << k;
              ASSERT_EQ(bits(wide.n[k]), bits(plain.n[k])) << side << " " << k;
            }
          }
          summed += n > 0;
        }
      }
    }
  }
  EXPECT_GT(summed, 0);
}

}  // namespace
