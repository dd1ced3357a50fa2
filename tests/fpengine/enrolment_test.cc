// Enrolment: four impressions of one finger make a template; sets that disagree do not.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"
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
  spec.seed = 6;
  const auto other = Extract(fptest::PrintSample(spec));
  EXPECT_GT(Score(reg, other.set, &decision), 1e-3);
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

}  // namespace
