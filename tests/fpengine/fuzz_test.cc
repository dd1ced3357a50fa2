// Malformed feature sets and templates, and a deterministic mutation fuzz of the sample and
// feature-set parsers (run it under the sanitizer build: no crash, no read out of bounds).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "feature_set.h"
#include "synthetic_print.h"

namespace {

using fptest::EngineTest;

// Rewrites the checksum so that a mutation reaches the checks behind it.
void Reseal(std::vector<std::uint8_t>& b) {
  // Sets under 16 bytes have no room for the checksum kept at bytes 12 to 15, so they are left as
  // they are and fail on length instead.
  if (b.size() < 16) return;
  const std::uint32_t sum = fpengine::FeatureChecksum(b);
  // The sum is stored low byte first: a sum of 0x11223344 puts 0x44 at byte 12 and 0x11 at byte
  // 15.
  for (int i = 0; i < 4; ++i)
    b[12 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

// The ridge flow section closes a set, so it is the last kFlowSectionSize bytes; the cases call
// this only on full-length copies of good_.
std::uint8_t* Flow(std::vector<std::uint8_t>& b) {
  return b.data() + b.size() - fpengine::kFlowSectionSize;
}

// An xorshift generator: the same seed gives the same mutations, so a failure reported by its
// iteration index can be replayed. A zero state would stay zero, and both seeds used are nonzero.
struct Mutator {
  std::uint64_t state;
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state);
  }
  // One to four of: flip a bit, set a byte to a boundary value, cut, grow, rewrite a header field.
  void Mutate(std::vector<std::uint8_t>& b) {
    // Between one and four mutations are applied to each buffer.
    const int n = 1 + Next() % 4;
    for (int k = 0; k < n; ++k) {
      const std::uint32_t what = Next() % 6;
      // An empty buffer can only be grown (case 3); every other case indexes into b.
      if (b.empty() && what != 3) continue;
      // The max with 1 keeps the modulus nonzero when b is empty; otherwise at is in [0, size).
      const std::size_t at = Next() % std::max<std::size_t>(1, b.size());
      static const std::uint8_t kEdges[] = {0, 1, 0x7F, 0x80, 0xFF};
      switch (what) {
        case 0:
          b[at] ^= static_cast<std::uint8_t>(1u << (Next() % 8));
          break;
        case 1:
          b[at] = kEdges[Next() % 5];
          break;
        case 2:
          // The new length is from 0 up to the current size, so a cut can empty the buffer.
          b.resize(Next() % (b.size() + 1));
          break;
        case 3:
          // Grows by 1 to 64 bytes, all set to one random value.
          b.resize(b.size() + 1 + Next() % 64, static_cast<std::uint8_t>(Next()));
          break;
        case 4:
          // Targets the first 16 bytes, or fewer if the buffer is shorter: with 5 bytes the index
          // is 0 to 4.
          b[Next() % std::min<std::size_t>(b.size(), 16)] = static_cast<std::uint8_t>(Next());
          break;
        default:
          b[at] = static_cast<std::uint8_t>(Next());
          break;
      }
    }
  }
};

class FeatureSetTest : public EngineTest {
 protected:
  // Each test gets a fresh verification set from the default print, which serves as the known-good
  // partner.
  void SetUp() override {
    EngineTest::SetUp();
    fptest::PrintSpec spec;
    good_ = Extract(fptest::PrintSample(spec)).set;
    ASSERT_FALSE(good_.empty());
  }
  std::vector<std::uint8_t> good_;
};

using fpengine_features = FeatureSetTest;
using fpengine_fuzz = EngineTest;
using fpengine_fuzz_set = FeatureSetTest;

// A parsed set holds its minutiae in order of direction, whatever order they were stored in,
// and writes back to a set that parses the same.
TEST_F(fpengine_features, ParsedInOrderOfDirection) {
  fpengine::MatchSet m;
  ASSERT_TRUE(fpengine::ParseFeatureSet(good_, m));
  ASSERT_GT(m.count, 2);
  EXPECT_TRUE(std::is_sorted(m.angle.begin(), m.angle.begin() + m.count));
  std::vector<std::uint8_t> again(good_.size());
  ASSERT_TRUE(fpengine::WriteFeatureSet(fpengine::ToFeatureSet(m), again));
  fpengine::MatchSet n;
  ASSERT_TRUE(fpengine::ParseFeatureSet(again, n));
  EXPECT_EQ(n.count, m.count);
  EXPECT_EQ(n.x, m.x);
  EXPECT_EQ(n.angle, m.angle);
  EXPECT_EQ(n.planes, m.planes);
}

TEST_F(fpengine_features, MalformedSetsRefused) {
  struct Case {
    std::string fault;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
  };
  const std::vector<Case> cases = {
      {"empty", [](auto& b) { b.clear(); }},
      {"header only", [](auto& b) { b.resize(16); }},
      {"one byte short", [](auto& b) { b.pop_back(); }},
      {"one byte long", [](auto& b) { b.push_back(0); }},
      {"all zero", [](auto& b) { std::fill(b.begin(), b.end(), 0); }},
      {"bit flipped in a record", [](auto& b) { b[100] ^= 4; }},
      {"magic", [](auto& b) { b[0] = 'X', Reseal(b); }},
      {"later version", [](auto& b) { b[2] = fpengine::kFeatureFormatVersion + 1, Reseal(b); }},
      {"unknown kind", [](auto& b) { b[3] = 7, Reseal(b); }},
      {"count over capacity", [](auto& b) { b[4] = 200, Reseal(b); }},
      {"x beyond the width", [](auto& b) { b[16] = 0xFF, b[17] = 0xFF, Reseal(b); }},
      {"unknown minutia type", [](auto& b) { b[16 + 6] = 3, Reseal(b); }},
      {"reliability over 100", [](auto& b) { b[16 + 7] = 101, Reseal(b); }},
      // The ridge flow section closes the set: cell size (2 bytes), columns, rows, codes.
      {"flow grid over its cells", [](auto& b) { Flow(b)[2] = Flow(b)[3] = 33, Reseal(b); }},
      {"flow cell size zero", [](auto& b) { Flow(b)[0] = Flow(b)[1] = 0, Reseal(b); }},
      {"flow cell size huge", [](auto& b) { Flow(b)[0] = Flow(b)[1] = 0xFF, Reseal(b); }},
      {"flow code beyond the grid", [](auto& b) { b.back() = 0x10, Reseal(b); }},
  };
  // decision starts at -1, so the check that it is 0 shows that a refused set still writes a
  // no-match.
  int decision = -1, result = 0;
  for (const Case& c : cases) {
    auto bad = good_;
    c.spoil(bad);
    if (bad.empty()) bad.push_back(0);  // a size of zero is an argument error, tested below
    // Each spoiled set is scored in both roles, first as the probe and then as the enrolled set,
    // and both must be refused.
    Score(good_, bad, &decision, &result);
    EXPECT_EQ(result, FP_E_BAD_FEATURES) << c.fault << " (probe)";
    Score(bad, good_, &decision, &result);
    EXPECT_EQ(result, FP_E_BAD_FEATURES) << c.fault << " (enrolled)";
    EXPECT_EQ(decision, 0) << c.fault;
  }
  double score = 0;
  // A second size of zero is an argument error, and the call must still write a score of 1.0 over
  // the 0 set before it.
  EXPECT_EQ(McVerifyFeatures(mc_, 0, good_.data(), static_cast<int>(good_.size()), good_.data(), 0,
                             nullptr, nullptr, nullptr, &score, &decision),
            FP_E_INVALID_ARGUMENT);
  EXPECT_EQ(score, 1.0);
}

TEST_F(fpengine_fuzz_set, FeatureSetParser) {
  // Seeds: a verification set and a registration template made from four poses.
  std::vector<std::vector<std::uint8_t>> pre;
  fptest::PrintSpec spec;
  for (const fptest::Pose& pose : {fptest::Pose{0, 0, 0}, fptest::Pose{10, 10, 0},
                                   fptest::Pose{-10, 0, 10}, fptest::Pose{5, -10, 0}}) {
    pre.push_back(Extract(fptest::PrintSample(spec, pose), FX_PURPOSE_PREREGISTRATION).set);
  }
  int reg_size = 0;
  // The registration template's length comes from the engine; reg is sized to it.
  McGetFeaturesLen(MC_PURPOSE_REGISTRATION, 0, &reg_size, nullptr);
  std::vector<std::uint8_t> reg(static_cast<std::size_t>(reg_size));
  std::vector<const std::uint8_t*> list;
  for (const auto& s : pre)
    list.push_back(s.data());
  int created = 0;
  ASSERT_EQ(McGenerateRegTemplate(mc_, 0, 4, static_cast<int>(pre[0].size()), list.data(), reg_size,
                                  reg.data(), nullptr, &created),
            FP_OK);
  ASSERT_EQ(created, 1);
  // Iteration i mutates seed i % 3, so each seed is used in turn.
  const std::vector<std::uint8_t>* seeds[] = {&good_, &reg, &pre[0]};
  Mutator m{0x5EED1234ABCDull};
  int accepted = 0, added = 0;
  McGallery gallery = nullptr;
  ASSERT_EQ(McCreateGallery(&gallery), FP_OK);
  for (int i = 0; i < 3000; ++i) {
    auto bytes = *seeds[i % 3];
    m.Mutate(bytes);
    // Odd iterations reseal, so their mutations pass the checksum and reach the field checks
    // behind it; even ones are mostly refused by the checksum.
    if (i % 2) Reseal(bytes);
    // A size of zero would be an argument error, not a parser test.
    if (bytes.empty()) continue;
    int decision = -1, result = 0;
    const double score = Score(good_, bytes, &decision, &result);
    ASSERT_TRUE(result == FP_OK || result == FP_E_BAD_FEATURES) << i;
    if (result == FP_OK) {
      ++accepted;
      // An accepted set's score must lie in [1e-12, 1].
      ASSERT_GE(score, 1e-12);
      ASSERT_LE(score, 1.0);
    }
    // result now holds the outcome with the mutated bytes as the enrolled set, the same role they
    // have in the gallery.
    const double as_template = Score(bytes, good_, &decision, &result);
    ASSERT_TRUE(result == FP_OK || result == FP_E_BAD_FEATURES) << i;
    // The gallery takes exactly what verification takes, and decides alike on it.
    int index = -1;
    const int add = McAddToGallery(gallery, static_cast<int>(bytes.size()), bytes.data(), &index);
    // Adding to the gallery must accept or refuse exactly as verification did with these bytes
    // enrolled.
    ASSERT_EQ(add, result) << i;
    if (add == FP_OK) {
      double got = -1;
      int got_decision = -1;
      ASSERT_EQ(McIdentifyFeatures(mc_, gallery, index, 1, static_cast<int>(good_.size()),
                                   good_.data(), &got, &got_decision),
                FP_OK);
      ASSERT_EQ(got_decision, decision) << i;
      // The gallery score either equals the verification score or is 1.0, where the first look
      // settled the template.
      ASSERT_TRUE(got == as_template || got == 1.0) << i;
      ++added;
    }
    // Both conditions hold only when i leaves 2 on division by 30 (2, 32, 62, ...), so bytes is
    // always a mutated pre[0].
    if (i % 3 == 2 && i % 10 == 2) {  // a mutated pre-registration set among good ones
      std::vector<const std::uint8_t*> mixed = {pre[0].data(), pre[1].data(), bytes.data(),
                                                pre[3].data()};
      // The length passed is the shorter of the two, so a cut mutation never lets the call read
      // past bytes; a grown one is read only up to pre[0]'s length.
      const int size = static_cast<int>(std::min(bytes.size(), pre[0].size()));
      const int r = McGenerateRegTemplate(mc_, 0, 4, size, mixed.data(), reg_size, reg.data(),
                                          nullptr, &created);
      ASSERT_TRUE(r == FP_OK || r == FP_E_BAD_FEATURES) << i;
    }
  }
  EXPECT_GT(accepted, 0);  // some mutations keep a valid set and reach the matcher
  EXPECT_GT(added, 0);
  McCloseGallery(gallery);
}

TEST_F(fpengine_fuzz, SampleParser) {
  fptest::PrintSpec spec;
  spec.width = 96;
  spec.height = 96;
  spec.period = 7;
  const auto good = fptest::PrintSample(spec);
  Mutator m{0xC0FFEE99ull};
  int size = 0;
  FxGetFeaturesLen(FX_PURPOSE_VERIFICATION, &size, nullptr);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  fpengine::MatchSet parsed;
  // Each iteration mutates a fresh copy of the same good sample.
  for (int i = 0; i < 300; ++i) {
    auto bytes = good;
    m.Mutate(bytes);
    if (bytes.empty()) continue;
    int iq = 0, fq = 0, created = 0;
    const int r = FxExtractFeatures(fx_, static_cast<int>(bytes.size()), bytes.data(),
                                    FX_PURPOSE_VERIFICATION, size, out.data(), &iq, &fq, &created);
    // A mutated sample must either extract or be refused as a bad sample, and never fail in
    // another way.
    ASSERT_TRUE(r == FP_OK || r == FP_E_BAD_SAMPLE) << i;
    if (r == FP_OK) {
      ASSERT_GE(iq, 0);
      // The image quality reported must stay within 0 to 7.
      ASSERT_LE(iq, 7);
      if (created) {
        // Whatever the extractor writes when it reports a created set must parse back.
        ASSERT_TRUE(fpengine::ParseFeatureSet(out, parsed)) << i;
      }
    }
    std::vector<std::uint8_t> image(64 * 64);
    const std::int32_t dims[2] = {64, 64};
    const int d = FxGetDisplayImage(fx_, static_cast<int>(bytes.size()), bytes.data(), dims, 0, 256,
                                    image.data());
    // The display path reads the same mutated sample and may only succeed or refuse it as a bad
    // sample.
    ASSERT_TRUE(d == FP_OK || d == FP_E_BAD_SAMPLE) << i;
  }
}

}  // namespace
