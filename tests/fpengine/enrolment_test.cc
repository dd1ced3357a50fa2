// Enrolment: four impressions of one finger make a template; sets that disagree do not.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "calibration.h"
#include "cylinders.h"
#include "engine_fixture.h"
#include "enrolment.h"
#include "feature_set.h"
#include "fpengine/sample_file.h"
#include "synthetic_print.h"

namespace {

using fptest::EngineTest;

class EnrolmentTest : public EngineTest {
 protected:
  std::vector<std::uint8_t> PreSet(std::uint64_t seed, const fptest::Pose& pose) {
    fptest::PrintSpec spec;
    spec.seed = seed;
    const auto e = Extract(fptest::PrintSample(spec, pose), FX_PURPOSE_PREREGISTRATION);
    EXPECT_EQ(e.created, 1);
    return e.set;
  }
  int Generate(const std::vector<std::vector<std::uint8_t>>& sets, std::vector<std::uint8_t>& out,
               int* created) {
    int reg = 0;
    McGetFeaturesLen(MC_PURPOSE_REGISTRATION, 0, &reg, nullptr);
    out.assign(static_cast<std::size_t>(reg), 0xEE);
    std::vector<const std::uint8_t*> list;
    for (const auto& s : sets)
      list.push_back(s.data());
    return McGenerateRegTemplate(mc_, 0, static_cast<int>(list.size()),
                                 static_cast<int>(sets[0].size()), list.data(), reg, out.data(),
                                 nullptr, created);
  }
};

using fpengine_enrol = EnrolmentTest;

TEST_F(fpengine_enrol, FourImpressionsMakeATemplate) {
  const std::vector<std::vector<std::uint8_t>> sets = {PreSet(5, {0, 0, 0}), PreSet(5, {12, 20, 0}),
                                                       PreSet(5, {-10, -15, 10}),
                                                       PreSet(5, {5, 0, -25})};
  std::vector<std::uint8_t> reg;
  int created = 0;
  ASSERT_EQ(Generate(sets, reg, &created), FP_OK);
  ASSERT_EQ(created, 1);
  fpengine::MatchSet parsed;  // the template keeps the impressions' ridge flow
  ASSERT_TRUE(fpengine::ParseFeatureSet(reg, parsed));
  EXPECT_FALSE(parsed.flow.empty());
  fptest::PrintSpec spec;
  spec.seed = 5;
  const auto probe = Extract(fptest::PrintSample(spec, {-20, 25, 25}));
  int decision = 0;
  EXPECT_LE(Score(reg, probe.set, &decision), 1e-5);
  EXPECT_EQ(decision, 1);
  spec.seed = 6;  // other minutiae; the drawn prints' ridge flow and period are alike
  const auto other = Extract(fptest::PrintSample(spec));
  EXPECT_GT(Score(reg, other.set, &decision), 1e-4);
  EXPECT_EQ(decision, 0);
}

TEST_F(fpengine_enrol, DisagreeingSetsRefused) {
  // Two impressions each of two fingers: no three agree, and which finger was meant is unknown.
  // Real prints: the drawn ones share one ridge flow, unlike two real fingers.
  const std::filesystem::path dir = std::filesystem::path(DEDAL_DATA_DIR) / "fvc2002_db1_b";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no real prints in " << dir;
  for (const auto& [a, b] : {std::pair{101, 102}, std::pair{104, 107}, std::pair{105, 109}}) {
    std::vector<std::vector<std::uint8_t>> sets;
    for (const int finger : {a, b, b, a}) {
      const int impression = static_cast<int>(sets.size()) < 2 ? 1 : 2;
      auto s = fpengine::SampleFromImageFile(
          dir / (std::to_string(finger) + "_" + std::to_string(impression) + ".tif"), 500);
      ASSERT_TRUE(s.ok()) << s.error;
      sets.push_back(Extract(s.sample, FX_PURPOSE_PREREGISTRATION).set);
    }
    std::vector<std::uint8_t> reg;
    int created = 1;
    ASSERT_EQ(Generate(sets, reg, &created), FP_OK);
    EXPECT_EQ(created, 0) << a << " and " << b;
    EXPECT_EQ(reg, std::vector<std::uint8_t>(reg.size(), 0));
  }
}

TEST_F(fpengine_enrol, StrayImpressionLeftOut) {
  // One impression of another finger among three that agree: the template is of the three.
  const std::vector<std::vector<std::uint8_t>> sets = {
      PreSet(5, {0, 0, 0}), PreSet(5, {12, 20, 0}), PreSet(8, {0, 0, 0}), PreSet(5, {5, 0, -25})};
  std::vector<std::uint8_t> reg;
  int created = 0;
  ASSERT_EQ(Generate(sets, reg, &created), FP_OK);
  ASSERT_EQ(created, 1);
  fptest::PrintSpec spec;
  spec.seed = 5;
  int decision = 0;
  EXPECT_LE(Score(reg, Extract(fptest::PrintSample(spec, {-20, 25, 25})).set, &decision), 1e-5);
  spec.seed = 8;
  EXPECT_GT(Score(reg, Extract(fptest::PrintSample(spec, {10, -10, 5})).set, &decision), 1e-3);
  EXPECT_EQ(decision, 0);
}

TEST_F(fpengine_enrol, ArgumentsChecked) {
  const auto a = PreSet(5, {});
  std::vector<std::vector<std::uint8_t>> sets(4, a);
  std::vector<const std::uint8_t*> list;
  for (const auto& s : sets)
    list.push_back(s.data());
  int reg = 0;
  McGetFeaturesLen(MC_PURPOSE_REGISTRATION, 0, &reg, nullptr);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(reg));
  const int pre = static_cast<int>(a.size());
  int created = 1;
  EXPECT_EQ(McGenerateRegTemplate(mc_, 0, 3, pre, list.data(), reg, out.data(), nullptr, &created),
            FP_E_INVALID_ARGUMENT);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(
      McGenerateRegTemplate(mc_, 0, 4, pre, list.data(), reg - 1, out.data(), nullptr, &created),
      FP_E_BUFFER_SIZE);
  EXPECT_EQ(
      McGenerateRegTemplate(mc_, 0, 4, pre - 1, list.data(), reg, out.data(), nullptr, &created),
      FP_E_BAD_FEATURES);
  // Verification sets are not pre-registration sets.
  fptest::PrintSpec spec;
  spec.seed = 5;
  const auto ver = Extract(fptest::PrintSample(spec)).set;
  list[2] = ver.data();
  EXPECT_EQ(McGenerateRegTemplate(mc_, 0, 4, pre, list.data(), reg, out.data(), nullptr, &created),
            FP_E_BAD_FEATURES);
  list[2] = nullptr;
  EXPECT_EQ(McGenerateRegTemplate(mc_, 0, 4, pre, list.data(), reg, out.data(), nullptr, &created),
            FP_E_INVALID_ARGUMENT);
}

// Four touches of one finger as the matcher sees them: the same minutiae, the later touches
// shifted and the right half of the print stretched across by `stretch`.
std::vector<fpengine::MatchSet> StretchedTouches(float stretch) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> ux(20, 300), uy(20, 340), ua(0, 6.28f);
  fpengine::Minutiae base;
  while (base.size() < 40) {
    const fpengine::Minutia m{ux(rng), uy(rng), ua(rng), fpengine::MinutiaType::kEnding, 0.8f};
    bool apart = true;
    for (const auto& o : base)
      apart = apart && std::hypot(o.x - m.x, o.y - m.y) > 25;
    if (apart) base.push_back(m);
  }
  std::vector<fpengine::MatchSet> sets(4);
  for (int k = 0; k < 4; ++k) {
    fpengine::FeatureSet f;
    f.kind = fpengine::FeatureKind::kPreRegistration;
    f.width = 480, f.height = 400;
    for (fpengine::Minutia m : base) {
      if (k > 0 && m.x > 160) m.x = 160 + (m.x - 160) * (1 + stretch * (k % 2 ? 1.0f : -0.5f));
      m.x += 10.0f * k, m.y += 5.0f * k;
      f.minutiae.push_back(m);
    }
    f.cylinders = fpengine::ComputeCylinders(f.minutiae, fpengine::DefaultParams().cylinder);
    std::vector<std::uint8_t> bytes(fpengine::FeatureSize(f.kind));
    EXPECT_TRUE(fpengine::WriteFeatureSet(f, bytes));
    EXPECT_TRUE(fpengine::ParseFeatureSet(bytes, sets[k]));
  }
  return sets;
}

TEST(fpengine_enrol_merge, StretchedTouchesMergeOnceBent) {
  // Rigidly placed, the stretched side's minutiae land beyond the merge distance and the
  // template holds them twice; bent onto their anchored neighbours they merge.
  const auto sets = StretchedTouches(0.15f);
  fpengine::MatchScratch scratch;
  fpengine::Params rigid = fpengine::DefaultParams();
  rigid.enrolment.bend_radius = 0;
  const auto stiff = fpengine::ConsolidateTemplate(sets, rigid, scratch);
  const auto bent = fpengine::ConsolidateTemplate(sets, fpengine::DefaultParams(), scratch);
  ASSERT_TRUE(stiff && bent);
  EXPECT_GE(stiff->minutiae.size(), bent->minutiae.size() + 4);
  EXPECT_LE(bent->minutiae.size(), 44u);
  // Unstretched touches merge alike either way.
  const auto same = StretchedTouches(0);
  EXPECT_EQ(fpengine::ConsolidateTemplate(same, rigid, scratch)->minutiae.size(), 40u);
  EXPECT_EQ(
      fpengine::ConsolidateTemplate(same, fpengine::DefaultParams(), scratch)->minutiae.size(),
      40u);
}

// One touch of a drawn finger as the matcher sees it: 40 minutiae from `seed`, shifted by
// (dx, dy) px.
fpengine::MatchSet Touch(unsigned seed, float dx, float dy) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> ux(20, 300), uy(20, 340), ua(0, 6.28f);
  fpengine::FeatureSet f;
  f.kind = fpengine::FeatureKind::kPreRegistration;
  f.width = 480, f.height = 400;
  while (f.minutiae.size() < 40) {
    const fpengine::Minutia m{ux(rng), uy(rng), ua(rng), fpengine::MinutiaType::kEnding, 0.8f};
    bool apart = true;
    for (const auto& o : f.minutiae)
      apart = apart && std::hypot(o.x - m.x, o.y - m.y) > 25;
    if (apart) f.minutiae.push_back(m);
  }
  for (auto& m : f.minutiae)
    m.x += dx, m.y += dy;
  f.cylinders = fpengine::ComputeCylinders(f.minutiae, fpengine::DefaultParams().cylinder);
  std::vector<std::uint8_t> bytes(fpengine::FeatureSize(f.kind));
  fpengine::MatchSet s;
  EXPECT_TRUE(fpengine::WriteFeatureSet(f, bytes));
  EXPECT_TRUE(fpengine::ParseFeatureSet(bytes, s));
  return s;
}

TEST(fpengine_enrol_merge, TwoTouchesThatJoinNothingAreLeftOut) {
  // Two touches of the finger and two that match neither it nor each other, in every order:
  // the template is the finger's 40 minutiae, none of the others'.
  const fpengine::MatchSet a = Touch(21, 0, 0), b = Touch(21, 15, -10);
  const fpengine::MatchSet x = Touch(22, 0, 0), y = Touch(23, 5, 5);
  fpengine::MatchScratch scratch;
  const fpengine::Params p = fpengine::DefaultParams();
  const std::vector<std::vector<fpengine::MatchSet>> orders = {
      {a, b, x, y}, {x, y, a, b}, {x, a, y, b}, {a, x, y, b}};
  for (const auto& sets : orders) {
    const auto t = fpengine::ConsolidateTemplate(sets, p, scratch);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->minutiae.size(), 40u);
    std::vector<std::uint8_t> bytes(fpengine::FeatureSize(t->kind));
    fpengine::MatchSet m;
    ASSERT_TRUE(fpengine::WriteFeatureSet(*t, bytes) && fpengine::ParseFeatureSet(bytes, m));
    EXPECT_LE(fpengine::FalseMatchProbability(
                  fpengine::MatchSets(m, Touch(21, -10, 20), p.match, scratch).raw),
              1e-5);
    for (const auto& other : {x, y}) {
      EXPECT_GT(
          fpengine::FalseMatchProbability(fpengine::MatchSets(m, other, p.match, scratch).raw),
          1e-3);
    }
  }
}

TEST(fpengine_enrol_merge, Refusals) {
  fpengine::MatchScratch scratch;
  const fpengine::Params p = fpengine::DefaultParams();
  const fpengine::MatchSet a = Touch(31, 0, 0), b = Touch(31, 10, 10);
  const fpengine::MatchSet c = Touch(32, 0, 0), d = Touch(32, -10, 5);
  const struct {
    const char* what;
    std::vector<fpengine::MatchSet> sets;
  } cases[] = {
      {"four fingers", {a, c, Touch(33, 0, 0), Touch(34, 0, 0)}},
      {"two touches each of two fingers", {a, c, d, b}},
      {"one set", {a}},
      {"none", {}},
  };
  for (const auto& k : cases)
    EXPECT_FALSE(fpengine::ConsolidateTemplate(k.sets, p, scratch)) << k.what;
  // Two touches of one finger and one of another are a template of the first.
  const std::vector<fpengine::MatchSet> three = {c, a, b};
  const auto t = fpengine::ConsolidateTemplate(three, p, scratch);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->minutiae.size(), 40u);
}

}  // namespace
