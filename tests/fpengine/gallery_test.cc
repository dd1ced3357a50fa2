// Galleries keep templates packed count-sized: unpacked they are the parsed sets again, and one
// probe against a gallery decides as one McVerifyFeatures call a template, on real prints too.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "feature_set.h"
#include "fpengine/sample_file.h"
#include "packed_set.h"
#include "synthetic_print.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fptest::EngineTest;

// Every field the matcher reads, over the whole arrays where they are kept zero past the count.
void ExpectSameForMatching(const fpengine::MatchSet& got, const fpengine::MatchSet& want) {
  ASSERT_EQ(got.count, want.count);
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  for (int i = 0; i < want.count; ++i) {
    EXPECT_EQ(got.x[i], want.x[i]) << i;
    EXPECT_EQ(got.y[i], want.y[i]) << i;
    EXPECT_EQ(got.angle[i], want.angle[i]) << i;
    EXPECT_EQ(got.cos_angle[i], want.cos_angle[i]) << i;
    EXPECT_EQ(got.sin_angle[i], want.sin_angle[i]) << i;
  }
  EXPECT_EQ(got.planes, want.planes);
  EXPECT_EQ(got.flow.cell, want.flow.cell);
  EXPECT_EQ(got.flow.cols, want.flow.cols);
  EXPECT_EQ(got.flow.rows, want.flow.rows);
  EXPECT_EQ(got.flow.code, want.flow.code);
  EXPECT_EQ(got.flow.period, want.flow.period);
}

class fpengine_gallery : public EngineTest {
 protected:
  // A registration template of the synthetic finger `seed` from four placements.
  Bytes Template(std::uint64_t seed) {
    fptest::PrintSpec spec;
    spec.seed = seed;
    std::vector<Bytes> pre;
    for (const fptest::Pose& pose : {fptest::Pose{0, 0, 0}, fptest::Pose{8, 10, 0},
                                     fptest::Pose{-8, 0, 10}, fptest::Pose{4, -10, 0}}) {
      pre.push_back(Extract(fptest::PrintSample(spec, pose), FX_PURPOSE_PREREGISTRATION).set);
    }
    int size = 0;
    McGetFeaturesLen(MC_PURPOSE_REGISTRATION, 0, &size, nullptr);
    Bytes reg(static_cast<std::size_t>(size));
    const std::uint8_t* list[4] = {pre[0].data(), pre[1].data(), pre[2].data(), pre[3].data()};
    int created = 0;
    EXPECT_EQ(McGenerateRegTemplate(mc_, 0, 4, static_cast<int>(pre[0].size()), list, size,
                                    reg.data(), nullptr, &created),
              FP_OK);
    EXPECT_EQ(created, 1);
    return reg;
  }

  // Every probe against a gallery of `templates`: decisions as McVerifyFeatures', scores too
  // except where the first look settled the template (score 1, no match). Returns the matches.
  int ExpectIdentifyAsVerify(const std::vector<Bytes>& templates, const std::vector<Bytes>& probes,
                             int* settled = nullptr) {
    McGallery gallery = nullptr;
    EXPECT_EQ(McCreateGallery(&gallery), FP_OK);
    for (const Bytes& t : templates) {
      int index = -1;
      EXPECT_EQ(McAddToGallery(gallery, static_cast<int>(t.size()), t.data(), &index), FP_OK);
    }
    const int n = static_cast<int>(templates.size());
    int matches = 0, early = 0;
    for (const Bytes& p : probes) {
      std::vector<double> scores(templates.size(), -1);
      std::vector<int> decisions(templates.size(), -1);
      EXPECT_EQ(McIdentifyFeatures(mc_, gallery, 0, n, static_cast<int>(p.size()), p.data(),
                                   scores.data(), decisions.data()),
                FP_OK);
      for (int t = 0; t < n; ++t) {
        int decision = -1;
        const double score = Score(templates[static_cast<std::size_t>(t)], p, &decision);
        EXPECT_EQ(decisions[static_cast<std::size_t>(t)], decision) << t;
        if (scores[static_cast<std::size_t>(t)] != score) {
          EXPECT_EQ(scores[static_cast<std::size_t>(t)], 1.0) << t;
          EXPECT_EQ(decision, 0) << t;
          ++early;
        }
        matches += decision;
      }
    }
    McCloseGallery(gallery);
    if (settled) *settled = early;
    return matches;
  }
};

TEST_F(fpengine_gallery, PackedSetUnpacksAsParsed) {
  // Sets of several sizes and a template, unpacked into one scratch set in turn (a smaller one
  // after a larger leaves no planes of the larger behind), and a set without flow.
  std::vector<Bytes> sets;
  for (int minutiae : {24, 12, 40}) {
    fptest::PrintSpec spec;
    spec.seed = 30 + static_cast<std::uint64_t>(minutiae);
    spec.minutiae = minutiae;
    const fptest::Extracted e = Extract(fptest::PrintSample(spec));
    ASSERT_EQ(e.created, 1) << minutiae;
    sets.push_back(e.set);
  }
  sets.push_back(Template(31));
  fpengine::MatchSet parsed;
  ASSERT_TRUE(fpengine::ParseFeatureSet(sets[0], parsed));
  fpengine::FeatureSet no_flow = fpengine::ToFeatureSet(parsed);
  no_flow.flow = fpengine::FlowGrid{};
  no_flow.flow.cell = 0;
  sets.push_back(Bytes(sets[0].size()));
  ASSERT_TRUE(fpengine::WriteFeatureSet(no_flow, sets.back()));
  std::sort(sets.begin(), sets.end(), [](const Bytes& a, const Bytes& b) { return a[4] > b[4]; });

  fpengine::MatchSet scratch;
  for (const Bytes& s : sets) {
    fpengine::MatchSet want;
    ASSERT_TRUE(fpengine::ParseFeatureSet(s, want));
    std::vector<std::uint64_t> record(fpengine::PackedWords(want));
    ASSERT_TRUE(fpengine::PackSet(want, record));
    EXPECT_EQ(fpengine::RecordWords(record.data()), record.size());
    EXPECT_LT(record.size() * 8, sizeof(fpengine::MatchSet) / 2);
    fpengine::UnpackSet(record.data(), scratch);
    fpengine::UnpackFlowCodes(record.data(), scratch);
    ExpectSameForMatching(scratch, want);
  }
}

// A set whose positions are not stored values (made in memory) is refused, not rounded.
TEST_F(fpengine_gallery, PackRefusesUnstoredPositions) {
  fpengine::MatchSet s;
  ASSERT_TRUE(fpengine::ParseFeatureSet(Template(32), s));
  std::vector<std::uint64_t> record(fpengine::PackedWords(s));
  for (auto change : {+[](fpengine::MatchSet& m) { m.x[0] += 0.1f; },
                      +[](fpengine::MatchSet& m) { m.y[1] = -1.0f; },
                      +[](fpengine::MatchSet& m) { m.angle[2] += 1e-3f; }}) {
    fpengine::MatchSet bad = s;
    change(bad);
    EXPECT_FALSE(fpengine::PackSet(bad, record));
  }
  EXPECT_FALSE(fpengine::PackSet(s, std::span(record).first(record.size() - 1)));
  EXPECT_TRUE(fpengine::PackSet(s, record));
}

TEST_F(fpengine_gallery, SyntheticTemplatesDecideAsVerification) {
  // Templates and sets of four fingers; probes: other placements of three of them.
  std::vector<Bytes> templates, probes;
  for (std::uint64_t seed : {41, 42, 43, 44}) {
    templates.push_back(Template(seed));
    fptest::PrintSpec spec;
    spec.seed = seed;
    templates.push_back(Extract(fptest::PrintSample(spec, {-5, 12, 6})).set);
    if (seed != 44) probes.push_back(Extract(fptest::PrintSample(spec, {10, -6, -12})).set);
  }
  int settled = 0;
  EXPECT_GE(ExpectIdentifyAsVerify(templates, probes, &settled), 3);
  EXPECT_GT(settled, 0);
}

TEST_F(fpengine_gallery, RealPrintsDecideAsVerification) {
  // fvc2000_db3_b holds the accepted pair with the lowest first look of the sample sets.
  for (const char* set : {"fvc2002_db1_b", "fvc2000_db3_b"}) {
    const std::filesystem::path dir = std::filesystem::path(DEDAL_DATA_DIR) / set;
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no real prints in " << dir;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      files.push_back(e.path());
    std::sort(files.begin(), files.end());
    // Impressions 1-4 of six fingers: each one and their template in the gallery; 5-8 probe.
    std::vector<Bytes> templates, probes, pre;
    int first_finger = -1;
    for (const auto& f : files) {
      const std::string name = f.stem().string();
      const auto bar = name.find('_');
      if (bar == std::string::npos) continue;
      const int finger = std::atoi(name.c_str());
      if (first_finger < 0) first_finger = finger;
      if (finger >= first_finger + 6) break;
      const int impression = std::atoi(name.c_str() + bar + 1);
      auto s = fpengine::SampleFromImageFile(f, 500);
      if (!s.ok()) continue;
      const auto e =
          Extract(s.sample, impression <= 4 ? FX_PURPOSE_PREREGISTRATION : FX_PURPOSE_VERIFICATION);
      if (e.created != 1) continue;
      if (impression > 4) {
        probes.push_back(e.set);
        continue;
      }
      templates.push_back(e.set);
      pre.push_back(e.set);
      if (impression != 4 || pre.size() != 4) {
        if (impression == 4) pre.clear();
        continue;
      }
      int size = 0;
      McGetFeaturesLen(MC_PURPOSE_REGISTRATION, 0, &size, nullptr);
      Bytes reg(static_cast<std::size_t>(size));
      const std::uint8_t* list[4] = {pre[0].data(), pre[1].data(), pre[2].data(), pre[3].data()};
      int created = 0;
      ASSERT_EQ(McGenerateRegTemplate(mc_, 0, 4, static_cast<int>(pre[0].size()), list, size,
                                      reg.data(), nullptr, &created),
                FP_OK);
      if (created) templates.push_back(reg);
      pre.clear();
    }
    ASSERT_GE(probes.size(), 20u) << set;
    int settled = 0;
    EXPECT_GT(ExpectIdentifyAsVerify(templates, probes, &settled), 0) << set;
    EXPECT_GT(settled, 0) << set;
  }
}

}  // namespace
