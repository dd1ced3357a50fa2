// Ridge flow: the grid kept in feature sets, its comparison under an alignment, and its part in
// the score (minutiae that agree over crossed flow are not a match).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine_fixture.h"
#include "feature_set.h"
#include "flow_agreement.h"
#include "matcher.h"
#include "params.h"
#include "synthetic_print.h"

namespace {

using fpengine::Alignment;
using fpengine::CompareFlow;
using fpengine::FlowCode;
using fpengine::FlowGrid;
using fptest::EngineTest;

constexpr float kDegree = 3.14159265f / 180;

// A grid of 16-px cells with one ridge angle everywhere.
FlowGrid Uniform(int cols, int rows, float angle) {
  FlowGrid g;
  g.cell = 16;
  g.cols = cols;
  g.rows = rows;
  for (int i = 0; i < cols * rows; ++i)
    g.code[i] = static_cast<std::uint8_t>(FlowCode(angle));
  return g;
}

TEST(fpengine_flow, GridFitsAnyPicture) {
  struct Case {
    int width, height, cell, cols, rows;
  };
  const Case cases[] = {
      {388, 374, 16, 25, 24},   {296, 560, 16, 19, 35},  // the usual sensors: two blocks a cell
      {640, 640, 24, 27, 27},                            // coarser cells keep the grid in bounds
      {2048, 2048, 64, 32, 32},                          // the largest working image
      {0, 300, 16, 0, 0},                                // nothing to cover: empty
  };
  for (const Case& c : cases) {
    const FlowGrid g = fpengine::EmptyFlowGrid(c.width, c.height, 16);
    EXPECT_EQ(g.cell, c.cell) << c.width << "x" << c.height;
    EXPECT_EQ(g.cols, c.cols) << c.width << "x" << c.height;
    EXPECT_EQ(g.rows, c.rows) << c.width << "x" << c.height;
    EXPECT_LE(g.cols * g.rows, fpengine::kFlowCells);
  }
}

TEST(fpengine_flow, AgreementUnderAlignments) {
  const FlowGrid a = Uniform(10, 10, 30 * kDegree);
  // Parallel, crossed, and a copy turned by 40 degrees aligned back about the centre.
  fpengine::FlowAgreement same = CompareFlow(a, Uniform(10, 10, 30 * kDegree), {});
  EXPECT_EQ(same.overlap, 100);
  EXPECT_NEAR(same.mean(), 1.0f, 1e-5f);
  EXPECT_LT(CompareFlow(a, Uniform(10, 10, 120 * kDegree), {}).mean(), -0.97f);  // 12-degree steps
  const Alignment turned{40 * kDegree, 80, 80, 80, 80};
  const fpengine::FlowAgreement back = CompareFlow(a, Uniform(10, 10, -10 * kDegree), turned);
  EXPECT_GT(back.overlap, 50);
  EXPECT_GT(back.mean(), 0.97f);  // within the 12-degree steps of the codes
  // Moved apart: no overlap, no agreement; an empty grid compares with nothing.
  const fpengine::FlowAgreement apart = CompareFlow(a, a, {0, 0, 0, 400, 0});
  EXPECT_EQ(apart.overlap, 0);
  EXPECT_EQ(apart.mean(), 0.0f);
  EXPECT_EQ(CompareFlow(a, FlowGrid{}, {}).overlap, 0);
}

// The comparison visits only the columns of a row that can count; it must find what visiting
// every cell finds. Grids with holes and ragged edges, of other cell sizes, under alignments
// that leave a's rows partly, wholly or not at all over b (turned either way, edges of cells).
TEST(fpengine_flow, SkippedCellsChangeNothing) {
  const auto every_cell = [](const FlowGrid& a, const FlowGrid& b, const Alignment& t) {
    const float c = std::cos(t.angle), s = std::sin(t.angle), inv_b = 1.0f / b.cell;
    const float c2 = std::cos(2 * t.angle), s2 = std::sin(2 * t.angle);
    const auto fixed = [](float v) { return static_cast<std::int64_t>(v * 65536.0f); };
    const std::int64_t sx = fixed(c * a.cell * inv_b), sy = fixed(-s * a.cell * inv_b);
    fpengine::FlowAgreement out;
    for (int r = 0; r < a.rows; ++r) {
      const float py = (r + 0.5f) * a.cell - t.to_y, px = 0.5f * a.cell - t.to_x;
      std::int64_t bx = fixed((c * px + s * py + t.from_x) * inv_b);
      std::int64_t by = fixed((-s * px + c * py + t.from_y) * inv_b);
      for (int col = 0; col < a.cols; ++col, bx += sx, by += sy) {
        const int ca = a.code[r * a.cols + col];
        const std::int64_t ix = bx >> 16, iy = by >> 16;
        if (ca == 0 || ix < 0 || iy < 0 || ix >= b.cols || iy >= b.rows) continue;
        const int cb = b.code[iy * b.cols + ix];
        if (cb == 0) continue;
        const double turn = 2.0 * (ca - cb) * 3.14159265358979 / fpengine::kFlowAngleCodes;
        ++out.overlap;
        out.sum_cos +=
            static_cast<float>(std::cos(turn)) * c2 + static_cast<float>(std::sin(turn)) * s2;
      }
    }
    return out;
  };
  std::uint32_t seed = 12345;
  const auto next = [&seed](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  const auto grid = [&next](int cell, int cols, int rows) {
    FlowGrid g;
    g.cell = cell, g.cols = cols, g.rows = rows;
    for (int r = 0; r < rows; ++r) {
      const int lo = next(cols / 2), hi = cols - next(cols / 2);  // ragged edges, some holes
      for (int col = lo; col < hi; ++col)
        g.code[r * cols + col] = static_cast<std::uint8_t>(next(8) == 0 ? 0 : 1 + next(15));
    }
    return g;
  };
  const FlowGrid grids[] = {grid(16, 25, 24), grid(16, 19, 35), grid(24, 27, 27), grid(8, 32, 32)};
  const float angles[] = {0, 90 * kDegree, -90 * kDegree, 180 * kDegree, 0.3f, -2.5f, 1e-4f};
  int compared = 0;
  for (const FlowGrid& a : grids) {
    for (const FlowGrid& b : grids) {
      for (const float angle : angles) {
        for (int k = 0; k < 12; ++k) {
          const Alignment t{angle, static_cast<float>(next(500)), static_cast<float>(next(500)),
                            static_cast<float>(next(700) - 100),
                            static_cast<float>(next(700) - 100)};
          const fpengine::FlowAgreement want = every_cell(a, b, t);
          const fpengine::FlowAgreement got = CompareFlow(a, b, t);
          ASSERT_EQ(got.overlap, want.overlap) << angle << " " << k;
          ASSERT_NEAR(got.sum_cos, want.sum_cos, 1e-3f) << angle << " " << k;
          compared += want.overlap > 0;
        }
      }
    }
  }
  EXPECT_GT(compared, 300);  // most alignments overlap somewhere
}

class fpengine_flow_match : public EngineTest {
 protected:
  // Two impressions of one drawn print, the second moved and turned, parsed.
  void TwoImpressions(fpengine::MatchSet& a, fpengine::MatchSet& b) {
    fptest::PrintSpec spec;
    const auto first = Extract(fptest::PrintSample(spec), FX_PURPOSE_PREREGISTRATION);
    const auto second = Extract(fptest::PrintSample(spec, {10, 15, -10}));
    ASSERT_EQ(first.created, 1);
    ASSERT_EQ(second.created, 1);
    ASSERT_TRUE(fpengine::ParseFeatureSet(first.set, a));
    ASSERT_TRUE(fpengine::ParseFeatureSet(second.set, b));
  }
};

TEST_F(fpengine_flow_match, CrossedFlowIsNoMatch) {
  fpengine::MatchSet a, b;
  ASSERT_NO_FATAL_FAILURE(TwoImpressions(a, b));
  ASSERT_FALSE(a.flow.empty());
  const fpengine::MatchParams& mp = fpengine::DefaultParams().match;
  fpengine::MatchScratch scratch;
  const fpengine::MatchResult genuine = fpengine::MatchSets(a, b, mp, scratch);
  EXPECT_GT(genuine.flow_mean, 0.8f);
  EXPECT_GT(genuine.flow_overlap, 100);
  // The same minutiae over ridges turned a quarter turn (7 of 15 codes: 84 degrees).
  fpengine::MatchSet crossed = b;
  for (int i = 0; i < crossed.flow.cols * crossed.flow.rows; ++i) {
    if (crossed.flow.code[i] != 0) crossed.flow.code[i] = 1 + (crossed.flow.code[i] - 1 + 7) % 15;
  }
  EXPECT_LT(fpengine::MatchSets(a, crossed, mp, scratch).raw, 0.1f * genuine.raw);
  // Without any flow, the minutiae alone decide (the flow's ridge periods, which can lift a
  // score, left out on both sides).
  fpengine::MatchParams no_period = mp;
  no_period.period_cells = 0;
  fpengine::MatchSet bare = b;
  bare.flow = {};
  EXPECT_GE(fpengine::MatchSets(a, bare, no_period, scratch).raw,
            fpengine::MatchSets(a, b, no_period, scratch).raw);
}

// A print with few usable cylinders (a small or faint area) cannot be judged by the relaxation:
// its alignment is searched from every minutia pair and its flow must agree closely.
TEST_F(fpengine_flow_match, SparsePrintIsJudgedByItsFlow) {
  fpengine::MatchSet a, b;
  ASSERT_NO_FATAL_FAILURE(TwoImpressions(a, b));
  // Seven minutiae of which three have usable cylinders, and those misleading: each holds the
  // next one's neighbourhood, so that no local pair gives the right alignment.
  constexpr int kKept = 7, kUsable = 3;
  ASSERT_GT(b.count, kKept);
  b.count = kKept;
  for (auto& plane : b.planes) {
    const std::uint64_t first_word = plane[0];
    for (int i = 0; i < fpengine::kTemplateCapacity; ++i)
      plane[i] = i + 1 < kUsable ? plane[i + 1] : i + 1 == kUsable ? first_word : 0;
  }
  fpengine::MatchParams mp = fpengine::DefaultParams().match;
  ASSERT_GT(mp.sparse_cylinders, kUsable);
  fpengine::MatchScratch scratch;
  const float sparse = fpengine::MatchSets(a, b, mp, scratch).raw;
  fpengine::MatchParams plain = mp;
  plain.sparse_cylinders = 0;
  EXPECT_GT(sparse, 2 * fpengine::MatchSets(a, b, plain, scratch).raw);
  EXPECT_GT(sparse, 0.2f);
  // An identification's first look does not judge it, and so never settles it.
  EXPECT_EQ(fpengine::FirstLook(a, b, mp, scratch), std::numeric_limits<float>::infinity());
  EXPECT_EQ(fpengine::MatchSets(a, b, mp, scratch, false, 1.0f).raw, sparse);
  // The same minutiae over crossed flow, or over flow a little off everywhere, score little.
  for (const int turn : {7, 2}) {
    fpengine::MatchSet off = b;
    for (int i = 0; i < off.flow.cols * off.flow.rows; ++i) {
      if (off.flow.code[i] != 0) off.flow.code[i] = 1 + (off.flow.code[i] - 1 + turn) % 15;
    }
    EXPECT_LT(fpengine::MatchSets(a, off, mp, scratch).raw, 0.25f * sparse) << turn;
  }
}

// Skin pressed unevenly: the far parts of a print move more than a rigid alignment and its
// growing tolerance follow. Pairing under local alignments (each minutia moved as its paired
// neighbours need) finds the pairs that the rigid pairing misses.
TEST_F(fpengine_flow_match, StretchedPrintPairsLocally) {
  fpengine::MatchSet a, b;
  ASSERT_NO_FATAL_FAILURE(TwoImpressions(a, b));
  fpengine::MatchParams local = fpengine::DefaultParams().match;
  ASSERT_GT(local.local_passes, 0);
  fpengine::MatchParams rigid = local;
  rigid.local_passes = 0;
  fpengine::MatchScratch scratch;
  // Unstretched, both pair alike.
  const float plain = fpengine::MatchSets(a, b, local, scratch).raw;
  EXPECT_GE(plain, fpengine::MatchSets(a, b, rigid, scratch).raw);
  float cx = 0;
  for (int k = 0; k < b.count; ++k)
    cx += b.x[k] / static_cast<float>(b.count);
  for (const float stretch : {0.002f, 0.003f}) {
    fpengine::MatchSet s = b;
    for (int k = 0; k < s.count; ++k) {
      const float u = s.x[k] - cx;
      s.x[k] += stretch * u * std::fabs(u);
    }
    const float with = fpengine::MatchSets(a, s, local, scratch).raw;
    const float without = fpengine::MatchSets(a, s, rigid, scratch).raw;
    // 0.002: 20 px at 100 px from the middle (the tolerance there is 20 px); raw 0.77 -> 0.80.
    EXPECT_GT(with, without + 0.02f) << stretch;
    EXPECT_EQ(with, fpengine::MatchSets(s, a, local, scratch).raw);  // symmetric still
  }
}

}  // namespace
