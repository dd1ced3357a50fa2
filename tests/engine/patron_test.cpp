// Patterns: enrolment from four impressions, verification, export and import, refusals, and the
// choice among patterns; on synthetic prints and on real ones when the data folder is there.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "engine_results.h"
#include "fpengine/sample_file.h"
#include "trace_lines.h"

namespace {

// Every test here skips when the driver did not start.
class engine_patron : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_DRIVER(); }
};

// The first three impressions leave the pattern empty. The fourth makes a template of szRegTemp
// bytes, and each AddSample extracts a pre-registration set.
TEST_F(engine_patron, FourImpressionsEnrolAndMatchOnlyTheirFinger) {
  // The test relies on four sets making a pattern.
  ASSERT_EQ(Driver().nPreTemps, 4);
  auto samples = enginetest::FourImpressions(5);
  auto patron = std::make_unique<CPatron>();
  TraceCapture trace;
  ASSERT_EQ(patron->New(), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(patron->AddSample(*samples[static_cast<std::size_t>(i)]), 0);
    EXPECT_TRUE(patron->IsEmpty());
  }
  EXPECT_EQ(patron->AddSample(*samples[3]), 0);
  const auto lines = trace.Lines();
  ASSERT_FALSE(patron->IsEmpty());
  EXPECT_EQ(patron->Temp->Size(), Driver().szRegTemp);
  char added[64];
  // The fourth AddSample traces the sample's trace id in 8 hex digits with nTemps=3, followed by
  // GetRegTemplate's success line.
  std::snprintf(added, sizeof added, "[CPatron.AddSample] %.08X, nTemps=3",
                TraceId(samples[3].get()));
  EXPECT_TRUE(enginetest::HasInOrder(lines, {added, "[CDriver.GetRegTemplate] erc=0, bOk=1"}));
  EXPECT_EQ(enginetest::CountStarting(lines, "-->Sample->PreTemp(2): "), 4);  // each extracted

  auto same = enginetest::SyntheticSample(5, {-20, 25, 25});
  auto other = enginetest::SyntheticSample(6);
  EXPECT_EQ(patron->Verify(&same->VerTemp, Driver().DefSecLevel), -1);  // no set yet: no match
  enginetest::VerSet(*same);
  enginetest::VerSet(*other);
  // Once extracted, the same finger matches with a score at or below the level; the other finger's
  // score lies above it and fails.
  EXPECT_EQ(patron->Verify(&same->VerTemp, Driver().DefSecLevel), 0);
  EXPECT_TRUE(patron->fMatch);
  EXPECT_LE(patron->MatchScore, Driver().DefSecLevel);
  EXPECT_EQ(patron->Verify(&other->VerTemp, Driver().DefSecLevel), -1);
  EXPECT_FALSE(patron->fMatch);
  EXPECT_GT(patron->MatchScore, Driver().DefSecLevel);
}

// Export(12) output is cut 16 bytes in, 12 more than the 4 bytes cut after Export(0) elsewhere.
// What remains loads into a slot byte-identical to the pattern's template.
TEST_F(engine_patron, ExportThenImportGivesTheSameTemplate) {
  auto patron = enginetest::Enrol(enginetest::FourImpressions(5));
  ASSERT_FALSE(patron->IsEmpty());
  const auto wire = patron->Export(12);
  ASSERT_GT(wire.size(), 16u);
  CTemplate slot;
  slot.Load(std::span(wire).subspan(16));
  ASSERT_TRUE(slot.Temp);
  ASSERT_EQ(slot.Temp->Size(), patron->Temp->Size());
  EXPECT_EQ(std::memcmp(slot.Temp->Data(), patron->Temp->Data(), slot.Temp->Size()), 0);
  // The imported template still matches its finger.
  auto same = enginetest::SyntheticSample(5, {-20, 25, 25});
  EXPECT_EQ(slot.Verify(enginetest::VerSet(*same), Driver().DefSecLevel, false), 0);
}

// A full pattern refuses both ways of adding, keeping its template object and its count of 4.
TEST_F(engine_patron, FullPatternRefusesMoreSamplesUntouched) {
  auto samples = enginetest::FourImpressions(5);
  int hr = -1;
  auto patron = enginetest::Enrol(samples, &hr);
  ASSERT_EQ(hr, 0);
  const CBlob* before = patron->Temp.get();
  EXPECT_EQ(patron->AddSample(*samples[0]), E_FAIL);
  EXPECT_EQ(patron->Temp.get(), before);
  EXPECT_EQ(patron->Count(), 4);
  EXPECT_EQ(patron->AddPreTemp(&samples[0]->PreTemp), E_FAIL);
  EXPECT_EQ(patron->Temp.get(), before);
}

// Each refused addition returns E_FAIL and leaves the count at 0.
TEST_F(engine_patron, RefusedAdditions) {
  auto sample = enginetest::SyntheticSample(5);
  CPatron fresh;  // no New yet: no room
  EXPECT_EQ(fresh.AddSample(*sample), E_FAIL);
  EXPECT_EQ(fresh.Count(), 0);

  CPatron patron;
  ASSERT_EQ(patron.New(), 0);
  // A uniform image of value 255 holds no print to extract a set from.
  auto blank = enginetest::MakeSample(
      fptest::MakeSample(300, 300, 500, std::vector<std::uint8_t>(300 * 300, 255)));
  EXPECT_EQ(patron.AddSample(*blank), E_FAIL);  // no pre-registration set in it
  EXPECT_EQ(patron.AddPreTemp(nullptr), E_FAIL);
  CTemplate empty;
  EXPECT_EQ(patron.AddPreTemp(&empty), E_FAIL);
  CTemplate wrongSize;  // a set received whole must be exactly szPreTemp bytes
  wrongSize.Set(std::make_unique<CBlob>(std::vector<std::uint8_t>(300, 0)));
  EXPECT_EQ(patron.AddPreTemp(&wrongSize), E_FAIL);
  EXPECT_EQ(patron.Count(), 0);
  int quality = 0;
  ASSERT_EQ(sample->GetVerTemp(quality), 0);
  EXPECT_EQ(patron.Verify(&sample->VerTemp, 1e-5), E_FAIL);  // nothing to verify with
}

// Sets extracted beforehand and passed whole make a pattern as well; hr holds the last AddPreTemp
// result.
TEST_F(engine_patron, PreTempsReceivedWholeMakeATemplate) {
  auto samples = enginetest::FourImpressions(7);
  CPatron patron;
  ASSERT_EQ(patron.New(), 0);
  int hr = 0;
  for (auto& s : samples) {
    int quality = 0;
    ASSERT_EQ(s->GetPreTemp(quality), 0);
    hr = patron.AddPreTemp(&s->PreTemp);
  }
  EXPECT_EQ(hr, 0);
  EXPECT_FALSE(patron.IsEmpty());
  samples.clear();  // the pattern keeps no pointer into the samples
  auto probe = enginetest::SyntheticSample(7, {-20, 25, 25});
  // The probe has no verification set until VerSet extracts one, so the first Verify cannot match.
  EXPECT_EQ(patron.Verify(&probe->VerTemp, Driver().DefSecLevel), -1);
  enginetest::VerSet(*probe);
  EXPECT_EQ(patron.Verify(&probe->VerTemp, Driver().DefSecLevel), 0);
}

// Disagreeing impressions still return 0; the pattern stays empty and exports nothing.
TEST_F(engine_patron, DisagreeingImpressionsLeaveThePatternEmpty) {
  // Two impressions each of two fingers do not make a pattern.
  std::vector<std::unique_ptr<CSample>> mixed = enginetest::FourImpressions(5);
  auto other = enginetest::FourImpressions(8);
  mixed[2] = std::move(other[0]);
  mixed[3] = std::move(other[1]);
  int hr = -1;
  auto patron = enginetest::Enrol(mixed, &hr);
  EXPECT_EQ(hr, 0);
  EXPECT_TRUE(patron->IsEmpty());
  EXPECT_TRUE(patron->Export(3).empty());
  // One stray impression of another finger is left out; the other three make the pattern.
  std::vector<std::unique_ptr<CSample>> stray = enginetest::FourImpressions(5);
  // One impression of another finger in the third slot replaces the same-finger one there.
  stray[2] = enginetest::SyntheticSample(8);
  auto kept = enginetest::Enrol(stray, &hr);
  EXPECT_EQ(hr, 0);
  EXPECT_FALSE(kept->IsEmpty());
}

// Info layout: a 4-byte length whose first byte is the text size, then the text, then a zero byte.
// "12345678-5" gives 10, 0, 0, 0, the ten characters and 0. Only the low byte of the size is
// stored.
std::vector<std::uint8_t> Info(const std::string& text) {
  std::vector<std::uint8_t> info = {static_cast<std::uint8_t>(text.size()), 0, 0, 0};
  for (char c : text)
    info.push_back(static_cast<std::uint8_t>(c));
  info.push_back(0);
  return info;
}

// CPatrones.Verify traces n and each item's result, then the chosen index and its info; it returns
// null for an empty list. Here the item of another finger traces -1 and the never-generated one
// E_FAIL (80004005).
TEST_F(engine_patron, PatronesChooseTheBestMatch) {
  CPatrones list;
  TraceCapture none;
  EXPECT_EQ(list.Verify(nullptr, 1e-5), nullptr);
  EXPECT_TRUE(enginetest::HasInOrder(none.Lines(), {"-->CPatrones.Verify: n=0"}));

  list.items.push_back(enginetest::Enrol(enginetest::FourImpressions(6)));
  list.items.push_back(std::make_unique<CPatron>());  // never generated
  list.items.push_back(enginetest::Enrol(enginetest::FourImpressions(5)));
  list.items[0]->info = Info("otro");
  list.items[2]->info = Info("12345678-5");
  auto probe = enginetest::SyntheticSample(5, {-20, 25, 25});
  enginetest::VerSet(*probe);
  TraceCapture trace;
  // Only item 2 is of the probe's finger, so it is the one chosen.
  CPatron* best = list.Verify(&probe->VerTemp, Driver().DefSecLevel);
  const auto lines = trace.Lines();
  EXPECT_EQ(best, list.items[2].get());
  EXPECT_TRUE(enginetest::HasInOrder(
      lines, {"-->CPatrones.Verify: n=3", "-->CPatrones.Verify: i=0, hr=FFFFFFFF, fOk=0",
              "-->CPatrones.Verify: i=1, hr=80004005, fOk=0",
              "-->CPatrones.Verify: i=2, hr=00000000, fOk=1", "-->iBest=2, info='12345678-5'"}));

  // A finger in no pattern matches none, giving iBest=-1 and info '?'.
  auto stranger = enginetest::SyntheticSample(9);
  enginetest::VerSet(*stranger);
  TraceCapture nobody;
  EXPECT_EQ(list.Verify(&stranger->VerTemp, Driver().DefSecLevel), nullptr);
  EXPECT_TRUE(enginetest::HasInOrder(nobody.Lines(), {"-->iBest=-1, info='?'"}));
}

// Two copies of one template score equally, and the earlier one is chosen.
TEST_F(engine_patron, EqualScoresKeepTheEarlierPattern) {
  auto enrolled = enginetest::Enrol(enginetest::FourImpressions(5));
  ASSERT_FALSE(enrolled->IsEmpty());
  const auto wire = enrolled->Export(0);
  CPatrones list;
  for (int i = 0; i < 2; ++i) {  // the same template twice: the same score
    list.items.push_back(std::make_unique<CPatron>());
    // Skips the 4-byte length prefix of the Export(0) output, as CipherOf does.
    list.items.back()->Load(std::span(wire).subspan(4));
  }
  auto probe = enginetest::SyntheticSample(5, {-20, 25, 25});
  enginetest::VerSet(*probe);
  TraceCapture trace;
  EXPECT_EQ(list.Verify(&probe->VerTemp, Driver().DefSecLevel), list.items[0].get());
  EXPECT_TRUE(enginetest::HasInOrder(trace.Lines(), {"-->iBest=0, info='?'"}));
  EXPECT_EQ(list.items[0]->MatchScore, list.items[1]->MatchScore);
}

// Real prints: four impressions of a finger enrol; its other impressions match the pattern and
// another finger's do not.
TEST_F(engine_patron, RealPrintsEnrolAndVerify) {
  const std::filesystem::path dir = std::filesystem::path(DEDAL_DATA_DIR) / "fvc2002_db1_b";
  // DEDAL_DATA_DIR comes from the build; without the folder the test is skipped.
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no real prints in " << dir;
  auto load = [&](int finger, int impression) {
    const auto file = dir / (std::to_string(finger) + "_" + std::to_string(impression) + ".tif");
    auto s = fpengine::SampleFromImageFile(file, 500);
    // EXPECT rather than ASSERT, because gtest's ASSERT needs a function returning void and this
    // lambda returns a sample.
    EXPECT_TRUE(s.ok()) << s.error;
    return enginetest::MakeSample(s.sample);
  };
  std::vector<std::unique_ptr<CSample>> impressions;
  for (int i = 1; i <= 4; ++i)
    impressions.push_back(load(101, i));
  int hr = -1;
  auto patron = enginetest::Enrol(impressions, &hr);
  ASSERT_EQ(hr, 0);
  ASSERT_FALSE(patron->IsEmpty());
  auto same = load(101, 5);
  auto other = load(104, 1);
  ASSERT_TRUE(enginetest::VerSet(*same));
  ASSERT_TRUE(enginetest::VerSet(*other));
  // Impression 5 of finger 101 is not among the four enrolled, yet must match; finger 104 must
  // not.
  EXPECT_EQ(patron->Verify(&same->VerTemp, Driver().DefSecLevel), 0);
  EXPECT_EQ(patron->Verify(&other->VerTemp, Driver().DefSecLevel), -1);
}

}  // namespace
