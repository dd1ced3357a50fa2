// The driver: start and stop with their traces, contexts, matching failures told apart from
// non-matches, the security level, and the guard on the number of pre-registration sets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "engine_results.h"
#include "templates.h"
#include "trace_lines.h"

namespace {

using enginetest::HasInOrder;

// Stops the libraries and checks that opening contexts then fails and traces it. It then starts
// them again and checks the start trace against sizes asked of the libraries directly. It ends
// with contexts open again, the state the process-wide driver had before the test.
TEST(engine_driver, StopThenStartAgainTracesEveryStep) {
  REQUIRE_DRIVER();
  CDriver& driver = Driver();
  // Closes the contexts first, so both handles are null while the driver is stopped.
  driver.FreeContext();
  ASSERT_EQ(driver.End(), 0);
  {
    TraceCapture trace;
    EXPECT_EQ(driver.GetContext(), FP_E_NOT_INITIALISED);  // the libraries are stopped
    // On a stopped driver the trace holds three lines: a FreeContext line with both handles zero,
    // then GetContext's handle line, then its -1 error line.
    EXPECT_EQ(trace.Lines(),
              (std::vector<std::string>{"[CDriver.FreeContext] hFx=00000000, hMc=00000000",
                                        "[CDriver.GetContext] hFx=00000000, hMc=00000000",
                                        "[CDriver.GetContext] erc=-1: sin contextos"}));
    // A failed GetContext leaves both handles null.
    EXPECT_EQ(driver.hFx, nullptr);
    EXPECT_EQ(driver.hMc, nullptr);
  }
  // The capture starts before Begin, so every step of the start is recorded.
  TraceCapture trace;
  ASSERT_EQ(driver.Begin(), 0);
  const auto lines = trace.Lines();
  // The expected sizes are queried from the feature libraries themselves, with the libraries
  // running again, so the test needs no fixed numbers.
  int pre = 0, ver = 0, reg = 0;
  FxGetFeaturesLen(FX_PURPOSE_PREREGISTRATION, &pre, nullptr);
  FxGetFeaturesLen(FX_PURPOSE_VERIFICATION, &ver, nullptr);
  McGetFeaturesLen(MC_PURPOSE_REGISTRATION, 0, &reg, nullptr);
  // Order of the start trace: reader, extractor and matcher init, then the count of
  // pre-registration sets (4), the registration, pre-registration and verification sizes, and last
  // the default level.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "-->begin CDriver.Begin", "erc RdrInit: 00000000", "erc FxInit: 0", "erc McInit: 0",
                "erc=0, nPreTemps=4", "erc=0, szRegTemp=" + std::to_string(reg),
                "erc=0, szPreTemp=" + std::to_string(pre),
                "erc=0, szVerTemp=" + std::to_string(ver), "erc=0, DefSecLevel=1e-05"}));
  // Begin stores the level and each queried size in the driver's fields.
  EXPECT_EQ(driver.DefSecLevel, 1e-5);
  EXPECT_EQ(driver.szPreTemp, pre);
  EXPECT_EQ(driver.szVerTemp, ver);
  EXPECT_EQ(driver.szRegTemp, reg);
  EXPECT_EQ(driver.hMc, nullptr);  // the matching context of the start is closed again
  // Reopening both contexts leaves the driver as the other tests expect it.
  ASSERT_EQ(driver.GetContext(), 0);
  EXPECT_NE(driver.hFx, nullptr);
  EXPECT_NE(driver.hMc, nullptr);
}

TEST(engine_driver, FreeContextWithoutContextsOnlyTraces) {
  REQUIRE_DRIVER();
  CDriver& driver = Driver();
  // Ensures no context is open before the capture starts.
  driver.FreeContext();
  TraceCapture trace;
  driver.FreeContext();
  // With nothing open, FreeContext only writes its line with both handles zero.
  EXPECT_EQ(trace.Lines(),
            std::vector<std::string>{"[CDriver.FreeContext] hFx=00000000, hMc=00000000"});
  ASSERT_EQ(driver.GetContext(), 0);
  TraceCapture again;  // opening again closes the open ones first, quietly
  ASSERT_EQ(driver.GetContext(), 0);
  const auto lines = again.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 tests only the prefix. The handle values on the line are not fixed by
  // the test.
  EXPECT_EQ(lines[0].rfind("[CDriver.GetContext] hFx=", 0), 0u);
}

// Verify returns -1 both for a non-match and for a matcher failure, so only the trace tells them
// apart. A non-match traces erc=0 with its score; a failure traces erc=-5 and then an explaining
// line.
TEST(engine_driver, MatcherFailureIsTracedApartFromANonMatch) {
  REQUIRE_DRIVER();
  auto a = enginetest::SyntheticSample(5);
  auto b = enginetest::SyntheticSample(6);
  const CBlob* va = enginetest::VerSet(*a);
  const CBlob* vb = enginetest::VerSet(*b);
  ASSERT_TRUE(va && vb);
  // The level is set here so the outcomes do not depend on what earlier tests left.
  ASSERT_EQ(Driver().SetSecurityLevel(1e-5), 0);
  double score = -1;
  {
    TraceCapture trace;
    EXPECT_EQ(Driver().Verify(va, vb, score), -1);  // different fingers
    const auto lines = trace.Lines();
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(enginetest::CountStarting(lines, "[CDriver.Verify] erc=0, score="), 1);
  }
  // The junk blob has the size of va but every byte is 7, so the matcher is expected to fail on it
  // (erc=-5) rather than compare.
  const CBlob junk(std::vector<std::uint8_t>(static_cast<std::size_t>(va->Size()), 7));
  TraceCapture trace;
  EXPECT_EQ(Driver().Verify(&junk, vb, score), -1);
  EXPECT_TRUE(HasInOrder(trace.Lines(),
                         {"[CDriver.Verify] erc=-5, score=1, fVer=0",
                          "[CDriver.Verify] erc=-5: el comparador falló, no es un rechazo de la "
                          "huella"}));
  EXPECT_EQ(Driver().Verify(va, va, score), 0);  // a set matches itself
}

// CTemplate.Verify traces its result in hex together with the level and score. The invalid-level
// result is traced as FFFFFFFE, the 32-bit hex form of -2.
TEST(engine_driver, TemplateVerifyTracesLevelAndScore) {
  REQUIRE_DRIVER();
  auto a = enginetest::SyntheticSample(5);
  const CBlob* va = enginetest::VerSet(*a);
  ASSERT_TRUE(va);
  CTemplate slot;
  // The slot holds a copy of va itself, so a verify at a valid level must match.
  slot.Set(std::make_unique<CBlob>(va->Data(), va->Size()));
  {
    TraceCapture trace;
    EXPECT_EQ(slot.Verify(va, 2.0, false), FP_E_INVALID_ARGUMENT);  // no such level
    EXPECT_TRUE(
        HasInOrder(trace.Lines(), {"[CTemplate.Verify] erc=FFFFFFFE, SecLevel=2, Score=0"}));
    EXPECT_FALSE(slot.fOk);
  }
  {
    TraceCapture trace;
    // With own contexts, the call opens and closes them itself: exactly one GetContext and one
    // FreeContext line.
    EXPECT_EQ(slot.Verify(va, 1e-5, true), 0);  // with contexts of its own
    const auto lines = trace.Lines();
    EXPECT_EQ(enginetest::CountStarting(lines, "[CDriver.GetContext]"), 1);
    EXPECT_EQ(enginetest::CountStarting(lines, "[CDriver.FreeContext]"), 1);
    EXPECT_TRUE(slot.fOk);
    char want[96];
    // The score is printed with %g, as in the trace line, so the expected line carries the exact
    // score returned; 1e-5 prints as "1e-05".
    std::snprintf(want, sizeof want, "[CTemplate.Verify] erc=00000000, SecLevel=1e-05, Score=%g",
                  slot.Score);
    EXPECT_TRUE(HasInOrder(lines, {want}));
  }
  EXPECT_EQ(Driver().hFx, nullptr);  // that call closed the driver's contexts
  // Reopens the contexts for the tests that follow.
  ASSERT_EQ(Driver().GetContext(), 0);
  CTemplate empty;
  EXPECT_EQ(empty.Verify(va, 1e-5, false), -1);  // an empty slot never matches
  EXPECT_FALSE(empty.fOk);
}

// For each unusable count, PreTempCountValid is false and New, AddSample and GetRegTemplate each
// return E_FAIL instead of sizing lists from the count. 1 << 30 checks a count far too large to
// size from; 10 is accepted.
TEST(engine_driver, PatternsNeverSizeListsFromAnUnusableCount) {
  REQUIRE_DRIVER();
  CDriver& driver = Driver();
  const int saved = driver.nPreTemps;
  // Eleven null pointers, one more than the largest count accepted; spans of 0 and 3 entries are
  // taken from them.
  const std::uint8_t* sets[11] = {};
  for (int bad : {0, -3, 11, 1 << 30}) {
    driver.nPreTemps = bad;
    EXPECT_FALSE(driver.PreTempCountValid()) << bad;
    CPatron patron;
    EXPECT_EQ(patron.New(), E_FAIL) << bad;
    auto sample = enginetest::SyntheticSample(5);
    EXPECT_EQ(patron.AddSample(*sample), E_FAIL) << bad;
    std::unique_ptr<CBlob> out;
    EXPECT_EQ(driver.GetRegTemplate(std::span(sets, 0), out), E_FAIL) << bad;
  }
  driver.nPreTemps = 10;
  EXPECT_TRUE(driver.PreTempCountValid());
  // Restores the real count (4, as the start trace shows) before the last check, so the shared
  // driver is left unchanged.
  driver.nPreTemps = saved;
  std::unique_ptr<CBlob> out;
  EXPECT_EQ(driver.GetRegTemplate(std::span(sets, 3), out), E_FAIL);  // not nPreTemps sets
  EXPECT_FALSE(out);
}

// With no readers attached, GetLector returns null, clears Lector and leaves an empty list in
// Lects.
TEST(engine_driver, NoReaderSelectsNothing) {
  REQUIRE_DRIVER();
  CDriver& driver = Driver();
  CLector stale(RdrGuid{});
  // Lector points at a local reader object that GetLector must drop.
  driver.Lector = &stale;
  TraceCapture trace;
  EXPECT_EQ(driver.GetLector(), nullptr);
  EXPECT_TRUE(HasInOrder(trace.Lines(), {"[CDriver.GetLector]] Lects=0"}));
  EXPECT_EQ(driver.Lector, nullptr);
  ASSERT_NE(driver.Lects, nullptr);
  EXPECT_EQ(driver.Lects->Count(), 0);
  // At on an index past the end gives null.
  EXPECT_EQ(driver.Lects->At(0), nullptr);
}

}  // namespace
