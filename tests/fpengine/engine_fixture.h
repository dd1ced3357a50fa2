/*
 * Gives each test freshly initialised extraction and matching libraries with one context of each,
 * and closes and terminates them afterwards in reverse order. Extract sizes the output buffer from
 * FxGetFeaturesLen for the chosen purpose and fills it with 0xAB, so bytes the engine leaves
 * unwritten stay visible. Score runs McVerifyFeatures on enrolled and probe bytes in the same
 * matching context and passes out its decision and result code.
 */
#pragma once
// Initialised libraries and one extraction and one matching context per test.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fpengine/fx.h"
#include "fpengine/mc.h"

namespace fptest {

struct Extracted {
  int result = 0;
  int image_quality = -1, features_quality = -1, created = -1;
  std::vector<std::uint8_t> set;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FxInit(), FP_OK);
    ASSERT_EQ(McInit(), FP_OK);
    ASSERT_EQ(FxCreateContext(&fx_), FP_OK);
    ASSERT_EQ(McCreateContext(&mc_), FP_OK);
  }
  void TearDown() override {
    // A context is closed only when its handle was set, since a failed assertion in SetUp can
    // leave later handles null.
    if (fx_) FxCloseContext(fx_);
    if (mc_) McCloseContext(mc_);
    McTerminate();
    FxTerminate();
  }

  Extracted Extract(const std::vector<std::uint8_t>& sample,
                    int purpose = FX_PURPOSE_VERIFICATION) {
    Extracted e;
    int size = 0;
    FxGetFeaturesLen(purpose, &size, nullptr);
    e.set.assign(static_cast<std::size_t>(size), 0xAB);
    e.result = FxExtractFeatures(fx_, static_cast<int>(sample.size()), sample.data(), purpose, size,
                                 e.set.data(), &e.image_quality, &e.features_quality, &e.created);
    return e;
  }

  // Score of enrolled bytes against verification bytes; -1 when the call fails.
  double Score(const std::vector<std::uint8_t>& enrolled, const std::vector<std::uint8_t>& probe,
               int* decision = nullptr, int* result = nullptr) {
    double score = -1;
    int d = -1;
    const int r = McVerifyFeatures(mc_, static_cast<int>(enrolled.size()), enrolled.data(),
                                   static_cast<int>(probe.size()), probe.data(), 0, nullptr,
                                   nullptr, nullptr, &score, &d);
    if (decision) *decision = d;
    if (result) *result = r;
    return r == FP_OK ? score : -1;
  }

  FxHandle fx_ = nullptr;
  McHandle mc_ = nullptr;
};

}  // namespace fptest
