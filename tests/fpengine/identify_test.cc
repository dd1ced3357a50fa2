// One probe against a gallery of templates: the same scores as one comparison at a time, and
// every refusal defined. The local pair choice agrees with the plain algorithm it speeds up.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "angle_lanes.h"
#include "calibration.h"
#include "cylinders.h"
#include "engine_fixture.h"
#include "feature_set.h"
#include "fpengine/sample_file.h"
#include "local_pairs.h"
#include "matcher.h"
#include "params.h"
#include "relaxation.h"
#include "synthetic_print.h"
#ifdef FPENGINE_HAVE_FPSYNTH
#include <fpsynth/fpsynth.h>
#endif

namespace {

using fptest::EngineTest;

class fpengine_identify : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(McCreateGallery(&gallery_), FP_OK);
    // Three fingers, two of them also moved and turned: genuine and impostor pairs.
    for (std::uint64_t seed : {21, 22, 23}) {
      fptest::PrintSpec spec;
      spec.seed = seed;
      sets_.push_back(Extract(fptest::PrintSample(spec)).set);
      if (seed != 23) sets_.push_back(Extract(fptest::PrintSample(spec, {12, 15, -10})).set);
    }
    for (const auto& s : sets_) {
      int index = -1;
      ASSERT_EQ(McAddToGallery(gallery_, static_cast<int>(s.size()), s.data(), &index), FP_OK);
      EXPECT_EQ(index, static_cast<int>(&s - sets_.data()));
    }
  }
  void TearDown() override {
    if (gallery_) McCloseGallery(gallery_);
    EngineTest::TearDown();
  }

  int Identify(const std::vector<std::uint8_t>& probe, int first, int count,
               std::vector<double>& scores, std::vector<int>& decisions) {
    scores.assign(static_cast<std::size_t>(std::max(count, 1)), -1.0);  // never a null array
    decisions.assign(scores.size(), -1);
    return McIdentifyFeatures(mc_, gallery_, first, count, static_cast<int>(probe.size()),
                              probe.data(), scores.data(), decisions.data());
  }

  // Impressions 1..`impressions` of fingers 101..`last_finger` of two hard sample sets, where
  // the sets are at hand.
  void AddRealSets(std::vector<std::vector<std::uint8_t>>& sets, int last_finger, int impressions) {
    for (const char* name : {"fvc2004_db1_b", "fvc2000_db3_b"}) {
      const std::filesystem::path dir = std::filesystem::path(DEDAL_DATA_DIR) / name;
      if (!std::filesystem::exists(dir)) continue;
      for (int finger = 101; finger <= last_finger; ++finger) {
        for (int impression = 1; impression <= impressions; ++impression) {
          const auto file =
              dir / (std::to_string(finger) + "_" + std::to_string(impression) + ".tif");
          const auto s = fpengine::SampleFromImageFile(file, 500);
          ASSERT_TRUE(s.ok()) << s.error;
          const auto e = Extract(s.sample);
          if (e.created == 1) sets.push_back(e.set);
        }
      }
    }
  }

  McGallery gallery_ = nullptr;
  std::vector<std::vector<std::uint8_t>> sets_;
};

TEST_F(fpengine_identify, SameScoresAsOneAtATime) {
  ASSERT_EQ(McSetSecurityLevel(mc_, 1e-3), FP_OK);
  const int n = static_cast<int>(sets_.size());
  int size = -1;
  ASSERT_EQ(McGetGallerySize(gallery_, &size), FP_OK);
  ASSERT_EQ(size, n);
  int matches = 0;
  for (const auto& probe : sets_) {
    std::vector<double> scores;
    std::vector<int> decisions;
    ASSERT_EQ(Identify(probe, 0, n, scores, decisions), FP_OK);
    for (int t = 0; t < n; ++t) {
      int decision = -1;
      EXPECT_EQ(scores[t], Score(sets_[t], probe, &decision)) << t;
      EXPECT_EQ(decisions[t], decision) << t;
      matches += decision;
    }
    // A part of the gallery: the same values at their positions.
    std::vector<double> part;
    ASSERT_EQ(Identify(probe, 1, n - 2, part, decisions), FP_OK);
    for (int k = 0; k < n - 2; ++k)
      EXPECT_EQ(part[k], scores[k + 1]);
  }
  EXPECT_GE(matches, n);  // at least every set with itself
  EXPECT_LT(matches, n * n);
}

// At the default level (1e-5) the first look settles templates that cannot reach it: every
// decision is still the one comparison's, a settled template's score is 1 and every other score
// the one comparison's.
TEST_F(fpengine_identify, FirstLookKeepsEveryDecision) {
  double level = 0;
  ASSERT_EQ(McGetSecurityLevel(mc_, &level), FP_OK);
  ASSERT_GT(fpengine::FirstLookFloor(level), 0.0f);
  const int n = static_cast<int>(sets_.size());
  int settled = 0, matches = 0;
  for (const auto& probe : sets_) {
    std::vector<double> scores;
    std::vector<int> decisions;
    ASSERT_EQ(Identify(probe, 0, n, scores, decisions), FP_OK);
    for (int t = 0; t < n; ++t) {
      int decision = -1;
      const double score = Score(sets_[t], probe, &decision);
      EXPECT_EQ(decisions[t], decision) << t;
      if (scores[t] != score) {
        EXPECT_EQ(scores[t], 1.0) << t;
      }
      settled += scores[t] != score;
      matches += decision;
    }
  }
  EXPECT_GE(matches, n);
  EXPECT_GT(settled, 0);  // the impostor pairs are settled early
}

// Registration templates (merged from four impressions) are settled under a floor of their own,
// above the single impressions' one: a template is settled exactly when its first look against
// the probe stays under the registration floor, and every decision is still verification's.
TEST_F(fpengine_identify, RegistrationTemplatesHaveTheirOwnFloor) {
  double level = 0;
  ASSERT_EQ(McGetSecurityLevel(mc_, &level), FP_OK);
#ifndef FPENGINE_HAVE_FPSYNTH
  GTEST_SKIP() << "the synthetic-print generator is not built";
#else
  const float floor = fpengine::FirstLookFloor(level, true);
  ASSERT_GT(floor, fpengine::FirstLookFloor(level, false));
  int reg_size = 0;
  ASSERT_EQ(McGetFeaturesLen(MC_PURPOSE_REGISTRATION, 0, &reg_size, nullptr), FP_OK);
  McGallery gallery = nullptr;
  ASSERT_EQ(McCreateGallery(&gallery), FP_OK);
  const struct Close {
    McGallery g;
    ~Close() { McCloseGallery(g); }
  } close{gallery};
  // Synthetic fingers look alike enough that some other finger's template has a first look
  // between the two floors.
  std::vector<std::vector<std::uint8_t>> templates, probes;
  for (int finger = 1; finger <= 6; ++finger) {
    const fpsynth::SyntheticFinger f = fpsynth::GenerateFinger(7, finger, 5, {});
    ASSERT_EQ(f.impressions.size(), 5u);
    std::vector<std::vector<std::uint8_t>> sets;
    for (const auto& img : f.impressions) {
      const auto sample =
          fptest::MakeSample(img.width, img.height, fpsynth::kResolutionPpi, img.pixels);
      sets.push_back(
          Extract(sample, sets.size() < 4 ? FX_PURPOSE_PREREGISTRATION : FX_PURPOSE_VERIFICATION)
              .set);
    }
    std::vector<const std::uint8_t*> list;
    for (int k = 0; k < 4; ++k)
      list.push_back(sets[static_cast<std::size_t>(k)].data());
    std::vector<std::uint8_t> reg(static_cast<std::size_t>(reg_size));
    int created = 0;
    ASSERT_EQ(McGenerateRegTemplate(mc_, 0, 4, static_cast<int>(sets[0].size()), list.data(),
                                    reg_size, reg.data(), nullptr, &created),
              FP_OK);
    ASSERT_EQ(created, 1) << finger;
    int index = -1;
    ASSERT_EQ(McAddToGallery(gallery, reg_size, reg.data(), &index), FP_OK);
    templates.push_back(std::move(reg));
    probes.push_back(std::move(sets[4]));
  }
  const fpengine::MatchParams params = fpengine::DefaultParams().match;
  fpengine::MatchScratch scratch;
  const int n = static_cast<int>(templates.size());
  int settled = 0, matches = 0, between = 0;
  for (int p = 0; p < n; ++p) {
    std::vector<double> scores(static_cast<std::size_t>(n));
    std::vector<int> decisions(scores.size());
    ASSERT_EQ(McIdentifyFeatures(mc_, gallery, 0, n, static_cast<int>(probes[p].size()),
                                 probes[p].data(), scores.data(), decisions.data()),
              FP_OK);
    fpengine::MatchSet probe;
    ASSERT_TRUE(fpengine::ParseFeatureSet(probes[p], probe));
    for (int t = 0; t < n; ++t) {
      int decision = -1;
      const double score = Score(templates[t], probes[p], &decision);
      EXPECT_EQ(decisions[t], decision) << p << " " << t;
      fpengine::MatchSet enrolled;
      ASSERT_TRUE(fpengine::ParseFeatureSet(templates[t], enrolled));
      const float look = fpengine::FirstLook(enrolled, probe, params, scratch);
      const bool under = look < floor;
      between += under && look >= fpengine::FirstLookFloor(level, false);
      EXPECT_EQ(scores[t] == 1.0 && score != 1.0, under && score != 1.0) << p << " " << t;
      if (!under) {
        EXPECT_EQ(scores[t], score) << p << " " << t;
      }
      settled += under;
      matches += decision;
    }
  }
  EXPECT_GE(matches, n);  // each probe finds its own finger
  EXPECT_GT(settled, 0);
  EXPECT_GT(between, 0);
#endif
}

// The first look estimates the relaxation score of the best first_look_candidates pairs, with
// its own count of pairs averaged, in either of its forms.
TEST_F(fpengine_identify, FirstLookIsTheRelaxationOfTheBestPairs) {
  std::vector<fpengine::MatchSet> parsed(sets_.size());
  for (std::size_t k = 0; k < sets_.size(); ++k)
    ASSERT_TRUE(fpengine::ParseFeatureSet(sets_[k], parsed[k]));
  const fpengine::MatchParams& mp = fpengine::DefaultParams().match;
  fpengine::MatchParams exact = mp;
  exact.relaxation_candidates = mp.first_look_candidates;
  exact.max_pairs = mp.first_look_max_pairs;
  exact.consolidation = 0;  // the relaxation score alone
  fpengine::MatchScratch scratch;
  for (const auto& a : parsed) {
    for (const auto& b : parsed) {
      const float want = fpengine::MatchSets(a, b, exact, scratch).raw;
      EXPECT_NEAR(fpengine::FirstLook(a, b, mp, scratch), want, 1e-5f * want + 1e-7f);
      EXPECT_NEAR(fpengine::FirstLook(a, b, mp, scratch, false), want, 1e-5f * want + 1e-7f);
    }
  }
}

// Passing alignments over by their bound, comparing the flow in the bound's order, sorting the
// pairing's candidates as keys (ties, as in a set against itself, fall back to the plain sort)
// and stopping its choice once every row is taken leave every score, alignment and flow figure
// as pairing every alignment whole does, to the bit:
// on distorted and faint real impressions where the shared data folder exists (many
// alignments come near one another there), on the synthetic sets always.
TEST_F(fpengine_identify, PassingAlignmentsOverKeepsEveryScore) {
  std::vector<std::vector<std::uint8_t>> sets = sets_;
  AddRealSets(sets, 105, 3);
  std::vector<fpengine::MatchSet> parsed(sets.size());
  for (std::size_t k = 0; k < sets.size(); ++k)
    ASSERT_TRUE(fpengine::ParseFeatureSet(sets[k], parsed[k]));
  const fpengine::MatchParams& mp = fpengine::DefaultParams().match;
  ASSERT_EQ(mp.pass_over, 1);
  fpengine::MatchParams whole = mp;
  whole.pass_over = 0;
  fpengine::MatchScratch passing, pairing;
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    for (std::size_t j = 0; j < parsed.size(); ++j) {
      const auto x = fpengine::MatchSets(parsed[i], parsed[j], mp, passing);
      const auto y = fpengine::MatchSets(parsed[i], parsed[j], whole, pairing);
      ASSERT_EQ(bits(x.raw), bits(y.raw)) << i << " vs " << j;
      EXPECT_EQ(x.aligned, y.aligned) << i << " vs " << j;
      EXPECT_EQ(std::memcmp(&x.alignment, &y.alignment, sizeof x.alignment), 0) << i << " vs " << j;
      EXPECT_EQ(x.flow_overlap, y.flow_overlap) << i << " vs " << j;
      EXPECT_EQ(bits(x.flow_mean), bits(y.flow_mean)) << i << " vs " << j;
    }
  }
}

// The relaxation's sixteen-lane form (where the processor has it) gives the four-lane form's
// values to the bit.
TEST_F(fpengine_identify, WideRelaxationSameBits) {
  std::vector<fpengine::MatchSet> parsed(sets_.size());
  for (std::size_t k = 0; k < sets_.size(); ++k)
    ASSERT_TRUE(fpengine::ParseFeatureSet(sets_[k], parsed[k]));
  const fpengine::MatchParams& mp = fpengine::DefaultParams().match;
  fpengine::LocalScratch local;
  fpengine::MatchScratch wide, narrow;
  std::vector<fpengine::LocalPair> top;
  int relaxed = 0;
  for (const auto& a : parsed) {
    for (const auto& b : parsed) {
      if (!fpengine::SelectLocalPairs(a, b, mp, 12, local, top, nullptr)) continue;
      const int nr = static_cast<int>(top.size());
      const float x = fpengine::Relax(a, b, top.data(), nr, mp, 12, wide, false, true);
      const float y = fpengine::Relax(a, b, top.data(), nr, mp, 12, narrow, false, false);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y));
      for (int t = 0; t < nr; ++t) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(wide.lambda[t]),
                  std::bit_cast<std::uint32_t>(narrow.lambda[t]));
      }
      relaxed += nr > 1;
    }
  }
  EXPECT_GT(relaxed, 0);
}

TEST_F(fpengine_identify, RefusalsLeaveNoMatch) {
  const std::vector<std::uint8_t>& probe = sets_[0];
  const int n = static_cast<int>(sets_.size());
  struct Case {
    const char* what;
    int first, count;
    int result;
  };
  const Case cases[] = {
      {"negative first", -1, 2, FP_E_INVALID_ARGUMENT},
      {"negative count", 0, -1, FP_E_INVALID_ARGUMENT},
      {"past the end", 1, n, FP_E_INVALID_ARGUMENT},
      {"empty range", n, 0, FP_OK},
  };
  for (const Case& c : cases) {
    std::vector<double> scores;
    std::vector<int> decisions;
    EXPECT_EQ(Identify(probe, c.first, c.count, scores, decisions), c.result) << c.what;
    for (int k = 0; k < c.count; ++k) {
      if (c.result != FP_OK) {
        EXPECT_EQ(scores[k], 1.0) << c.what;
      }
      EXPECT_EQ(decisions[k], 0) << c.what;
    }
  }
  // A corrupt probe (one flipped bit) and a truncated one.
  for (std::size_t cut : {std::size_t{0}, probe.size() - 1}) {
    std::vector<std::uint8_t> bad = probe;
    if (cut) {
      bad.resize(cut);
    } else {
      bad[259] ^= 0x10;
    }
    std::vector<double> scores(2, -1.0);
    std::vector<int> decisions(2, -1);
    EXPECT_EQ(McIdentifyFeatures(mc_, gallery_, 0, 2, static_cast<int>(bad.size()), bad.data(),
                                 scores.data(), decisions.data()),
              FP_E_BAD_FEATURES);
    EXPECT_EQ(scores, std::vector<double>(2, 1.0));
    EXPECT_EQ(decisions, std::vector<int>(2, 0));
  }
  std::vector<double> scores(1);
  std::vector<int> decisions(1);
  EXPECT_EQ(McIdentifyFeatures(mc_, nullptr, 0, 1, static_cast<int>(probe.size()), probe.data(),
                               scores.data(), decisions.data()),
            FP_E_INVALID_ARGUMENT);
  EXPECT_EQ(McIdentifyFeatures(mc_, gallery_, 0, 1, static_cast<int>(probe.size()), probe.data(),
                               nullptr, decisions.data()),
            FP_E_INVALID_ARGUMENT);
}

TEST_F(fpengine_identify, BadTemplatesAreNotAdded) {
  std::vector<std::uint8_t> bad = sets_[0];
  bad[211] ^= 0xFF;
  int index = 7;
  EXPECT_EQ(McAddToGallery(gallery_, static_cast<int>(bad.size()), bad.data(), &index),
            FP_E_BAD_FEATURES);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(McAddToGallery(gallery_, 100, sets_[0].data(), &index), FP_E_BAD_FEATURES);
  EXPECT_EQ(McAddToGallery(gallery_, 0, sets_[0].data(), &index), FP_E_INVALID_ARGUMENT);
  EXPECT_EQ(McAddToGallery(gallery_, static_cast<int>(sets_[0].size()), nullptr, &index),
            FP_E_INVALID_ARGUMENT);
  int size = -1;
  ASSERT_EQ(McGetGallerySize(gallery_, &size), FP_OK);
  EXPECT_EQ(size, static_cast<int>(sets_.size()));
}

// McVerifyFeatures keeps templates parsed by buffer: a buffer rewritten in place between calls
// must be read again, never answered from the earlier parse.
TEST_F(fpengine_identify, RewrittenTemplateBufferIsReadAgain) {
  const std::vector<std::uint8_t>& probe = sets_[0];
  const double self = Score(sets_[0], probe);
  const double other = Score(sets_[4], probe);
  ASSERT_NE(self, other);
  std::vector<std::uint8_t> buffer = sets_[0];
  EXPECT_EQ(Score(buffer, probe), self);
  std::copy(sets_[4].begin(), sets_[4].end(), buffer.begin());
  EXPECT_EQ(Score(buffer, probe), other);
  buffer[211] ^= 0x01;
  int result = 0;
  EXPECT_EQ(Score(buffer, probe, nullptr, &result), -1);
  EXPECT_EQ(result, FP_E_BAD_FEATURES);
  buffer[211] ^= 0x01;
  EXPECT_EQ(Score(buffer, probe), other);
}

// The plain algorithm: every usable pair within the direction window, sorted, the best
// 4 x relaxation_candidates taken one-to-one in order.
std::vector<fpengine::LocalPair> PlainLocalPairs(const fpengine::MatchSet& a,
                                                 const fpengine::MatchSet& b,
                                                 const fpengine::MatchParams& mp) {
  const int min_common = static_cast<int>(std::ceil(mp.min_common_cells * fpengine::CellsInDisc()));
  const float cos_limit = std::cos(mp.max_direction_difference);
  std::vector<fpengine::LocalPair> all;
  for (int i = 0; i < a.count; ++i) {
    for (int j = 0; j < b.count; ++j) {
      if (!a.usable(i) || !b.usable(j)) continue;
      if (a.cos_angle[i] * b.cos_angle[j] + a.sin_angle[i] * b.sin_angle[j] < cos_limit) continue;
      const float v = fpengine::CylinderSimilarity(a.cylinder(i), b.cylinder(j), min_common);
      if (v > 0) all.push_back({v, i, j});
    }
  }
  std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) {
    return x.sim != y.sim ? x.sim > y.sim : x.i != y.i ? x.i < y.i : x.j < y.j;
  });
  all.resize(std::min<std::size_t>(all.size(), 4 * mp.relaxation_candidates));
  std::vector<fpengine::LocalPair> top;
  std::vector<bool> used_a(64), used_b(64);
  for (const auto& c : all) {
    if (used_a[c.i] || used_b[c.j]) continue;
    used_a[c.i] = used_b[c.j] = true;
    top.push_back(c);
    if (static_cast<int>(top.size()) == mp.relaxation_candidates) break;
  }
  return top;
}

TEST_F(fpengine_identify, LocalPairsAsThePlainAlgorithm) {
  std::vector<fpengine::MatchSet> parsed(sets_.size());
  for (std::size_t k = 0; k < sets_.size(); ++k)
    ASSERT_TRUE(fpengine::ParseFeatureSet(sets_[k], parsed[k]));
  fpengine::LocalScratch scratch;
  for (int candidates : {24, 3}) {  // the usual choice, and one that stops early
    fpengine::MatchParams mp = fpengine::DefaultParams().match;
    mp.relaxation_candidates = candidates;
    for (const auto& a : parsed) {
      for (const auto& b : parsed) {
        std::vector<fpengine::LocalPair> top;
        std::vector<float> similarity(static_cast<std::size_t>(a.count) * b.count, -1.0f);
        ASSERT_TRUE(fpengine::SelectLocalPairs(a, b, mp, 8, scratch, top, similarity.data()));
        const auto plain = PlainLocalPairs(a, b, mp);
        ASSERT_EQ(top.size(), plain.size());
        for (std::size_t k = 0; k < top.size(); ++k) {
          EXPECT_EQ(top[k].sim, plain[k].sim);
          EXPECT_EQ(top[k].i, plain[k].i);
          EXPECT_EQ(top[k].j, plain[k].j);
          EXPECT_EQ(similarity[top[k].i * b.count + top[k].j], top[k].sim);
        }
      }
    }
  }
}

// With either set prepared (as an identification's probe is), the local stage keeps the same
// pairs, so the same pairs are chosen.
TEST_F(fpengine_identify, PreparedSideKeepsTheSamePairs) {
  std::vector<fpengine::MatchSet> parsed(sets_.size());
  for (std::size_t k = 0; k < sets_.size(); ++k)
    ASSERT_TRUE(fpengine::ParseFeatureSet(sets_[k], parsed[k]));
  // A set with unusable cylinders among usable ones, and one with none usable.
  fpengine::MatchSet holes = parsed[0], empty = parsed[1];
  for (int i = 0; i < holes.count; i += 3)
    holes.planes[0][i] = 0;
  for (int i = 0; i < empty.count; ++i)
    empty.planes[0][i] = 0;
  parsed.push_back(holes);
  parsed.push_back(empty);
  const fpengine::MatchParams& mp = fpengine::DefaultParams().match;
  fpengine::LocalScratch plain, fast;
  fpengine::PreparedSide prepared;
  std::vector<fpengine::LocalPair> want, got;
  int kept = 0;
  for (const auto& a : parsed) {
    for (const auto& b : parsed) {
      const std::size_t n = fpengine::CompareLocalPairs(a, b, mp, plain, nullptr);
      std::vector<std::uint64_t> keys(plain.keys.begin(), plain.keys.begin() + n);
      std::sort(keys.begin(), keys.end());
      const bool chose = n > 0 && fpengine::ChooseLocalPairs(mp, 12, 12, plain, want);
      for (const fpengine::MatchSet* side : {&a, &b}) {
        fpengine::PrepareSide(*side, prepared);
        ASSERT_EQ(fpengine::CompareLocalPairs(a, b, mp, fast, nullptr, &prepared), n);
        std::vector<std::uint64_t> fast_keys(fast.keys.begin(), fast.keys.begin() + n);
        std::sort(fast_keys.begin(), fast_keys.end());
        ASSERT_EQ(fast_keys, keys);
        if (n == 0) continue;
        ASSERT_EQ(fpengine::ChooseLocalPairs(mp, 12, 12, fast, got), chose);
        if (!chose) continue;
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
          EXPECT_EQ(got[k].sim, want[k].sim);
          EXPECT_EQ(got[k].i, want[k].i);
          EXPECT_EQ(got[k].j, want[k].j);
        }
      }
      kept += n > 0;
    }
  }
  EXPECT_GT(kept, 0);
}

// The local stage bounded for the first look (CompareLocalPairsFrom) leaves out no pair of the
// buckets it keeps from, keeps no pair the plain stage does not, counts those buckets' pairs,
// and where they are enough the first look's choice, and the full one's, are the plain ones:
// synthetic sets, and distorted and faint real impressions where the shared data folder exists,
// either set prepared.
TEST_F(fpengine_identify, BoundedLocalStageChoosesAsThePlain) {
  std::vector<std::vector<std::uint8_t>> sets = sets_;
  AddRealSets(sets, 103, 2);
  std::vector<fpengine::MatchSet> parsed(sets.size());
  for (std::size_t k = 0; k < sets.size(); ++k)
    ASSERT_TRUE(fpengine::ParseFeatureSet(sets[k], parsed[k]));
  const fpengine::MatchParams& mp = fpengine::DefaultParams().match;
  __builtin_cpu_init();
  const bool wide = __builtin_cpu_supports("avx512vpopcntdq") &&
                    __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  fpengine::LocalScratch plain, bounded;
  fpengine::PreparedSide prepared;
  std::vector<fpengine::LocalPair> want, got;
  int chosen = 0, left_out = 0;
  for (const auto& a : parsed) {
    for (const auto& b : parsed) {
      const std::size_t n = fpengine::CompareLocalPairs(a, b, mp, plain, nullptr);
      const std::vector<std::uint64_t> keys(plain.keys.begin(), plain.keys.begin() + n);
      const std::vector<std::uint8_t> bins(plain.bins.begin(), plain.bins.begin() + n);
      std::vector<std::uint64_t> sorted = keys;
      std::sort(sorted.begin(), sorted.end());
      for (const fpengine::MatchSet* side : {&a, &b}) {
        fpengine::PrepareSide(*side, prepared);
        for (const int from : {2, 64, 110, 128, 150, 180, 255}) {
          const std::size_t above =
              fpengine::CompareLocalPairsFrom(a, b, mp, bounded, prepared, from);
          const auto want_above = static_cast<std::size_t>(
              std::count_if(bins.begin(), bins.end(), [&](std::uint8_t v) { return v >= from; }));
          ASSERT_EQ(above, wide ? want_above : 0) << from;
          if (!wide) continue;
          std::vector<std::uint64_t> kept(bounded.keys.begin(),
                                          bounded.keys.begin() + bounded.count);
          std::sort(kept.begin(), kept.end());
          ASSERT_TRUE(std::includes(sorted.begin(), sorted.end(), kept.begin(), kept.end()));
          for (std::size_t k = 0; k < n; ++k) {
            if (bins[k] >= from) {
              ASSERT_TRUE(std::binary_search(kept.begin(), kept.end(), keys[k])) << from;
            }
          }
          left_out += kept.size() < n;
          for (const int wanted : {mp.first_look_candidates, mp.relaxation_candidates}) {
            if (above < 4 * static_cast<std::size_t>(wanted)) continue;
            const bool chose = fpengine::ChooseLocalPairs(mp, 12, wanted, plain, want);
            ASSERT_EQ(fpengine::ChooseLocalPairs(mp, 12, wanted, bounded, got), chose);
            ++chosen;
            if (!chose) continue;
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t k = 0; k < got.size(); ++k) {
              EXPECT_EQ(std::bit_cast<std::uint32_t>(got[k].sim),
                        std::bit_cast<std::uint32_t>(want[k].sim));
              EXPECT_EQ(got[k].i, want[k].i);
              EXPECT_EQ(got[k].j, want[k].j);
            }
          }
        }
      }
    }
  }
  if (wide) {
    EXPECT_GT(chosen, 0);
    EXPECT_GT(left_out, 0);
  }
}

#if defined(__SSE2__)
// The four-lane exponential (for estimates only) is within 1e-6 of the library's over its range,
// and holds the ends of the range beyond it.
TEST(fpengine_angle_lanes, ExponentialClose) {
  for (float x = -87.0f; x <= 88.0f; x += 0.0173f) {
    alignas(16) float out[4];
    _mm_store_ps(out, fpengine::ExpLanes(_mm_set1_ps(x)));
    ASSERT_NEAR(out[0] / std::exp(x), 1.0f, 1e-6f) << x;
  }
  alignas(16) float ends[4];
  _mm_store_ps(ends, fpengine::ExpLanes(_mm_setr_ps(-1000.0f, 1000.0f, -87.0f, 88.0f)));
  EXPECT_EQ(ends[0], ends[2]);
  EXPECT_EQ(ends[1], ends[3]);
}

// Four lanes give what one at a time gives, to the bit: directions as stored (steps of
// 2 pi / 65536, [0, 2 pi)), their differences, and radial angles of offsets in every octant,
// on the axes and at the origin.
TEST(fpengine_angle_lanes, SameBitsAsOneAtATime) {
  const float unit = 2 * fpengine::kPi / 65536.0f;
  std::vector<float> angles;
  for (int k = 0; k < 65536; k += 97)
    angles.push_back(static_cast<float>(k) * unit);
  for (int k : {0, 1, 16383, 16384, 32767, 32768, 32769, 49152, 65535})
    angles.push_back(static_cast<float>(k) * unit);
  std::vector<float> diffs;  // in [-pi, pi), as AngleDiff returns
  for (std::size_t k = 0; k + 1 < angles.size(); ++k)
    diffs.push_back(fpengine::AngleDiff(angles[k], angles[angles.size() - 1 - k]));
  diffs.push_back(-fpengine::kPi);
  auto check_diff = [](const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t k = 0; k + 4 <= a.size(); ++k) {
      alignas(16) float out[4];
      _mm_store_ps(out,
                   fpengine::AngleDiffLanes(_mm_loadu_ps(&a[k]), _mm_set1_ps(b[k % b.size()])));
      for (int q = 0; q < 4; ++q) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[q]),
                  std::bit_cast<std::uint32_t>(fpengine::AngleDiff(a[k + q], b[k % b.size()])))
            << a[k + q] << " - " << b[k % b.size()];
      }
    }
  };
  check_diff(angles, angles);
  check_diff(diffs, diffs);
  std::vector<float> radial(angles.size());  // a direction against a radial angle
  for (std::size_t k = 0; k < angles.size(); ++k)
    radial[k] = fpengine::FastAtan2(std::sin(angles[k]), -std::cos(angles[k]));
  check_diff(angles, radial);
  std::vector<float> coords;
  for (float v : {0.0f, -0.0f, 0.25f, -0.25f, 1.0f, -1.0f, 3.5f, -3.5f, 70.0f, -70.0f, 123.75f})
    coords.push_back(v);
  for (float y : coords) {
    for (std::size_t k = 0; k + 4 <= coords.size(); ++k) {
      alignas(16) float out[4];
      _mm_store_ps(out, fpengine::FastAtan2Lanes(_mm_set1_ps(y), _mm_loadu_ps(&coords[k])));
      for (int q = 0; q < 4; ++q) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(out[q]),
                  std::bit_cast<std::uint32_t>(fpengine::FastAtan2(y, coords[k + q])))
            << "atan2(" << y << ", " << coords[k + q] << ")";
      }
    }
  }
}
#endif

}  // namespace
