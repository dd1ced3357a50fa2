// The Fx* and Mc* interface contract: sizes, settings, security level, argument checks and
// display images.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "engine_fixture.h"
#include "synthetic_print.h"

namespace {

using fptest::EngineTest;

// Without FxInit and McInit every call reports FP_E_NOT_INITIALISED, and FxCreateContext also
// nulls the handle; the handle starts at a non-null 1 so that the reset can be seen.
TEST(fpengine_api_uninitialised, CallsFail) {
  int size = 0;
  EXPECT_EQ(FxGetFeaturesLen(FX_PURPOSE_VERIFICATION, &size, nullptr), FP_E_NOT_INITIALISED);
  EXPECT_EQ(McGetFeaturesLen(MC_PURPOSE_REGISTRATION, 0, &size, nullptr), FP_E_NOT_INITIALISED);
  FxHandle fx = reinterpret_cast<FxHandle>(1);
  EXPECT_EQ(FxCreateContext(&fx), FP_E_NOT_INITIALISED);
  EXPECT_EQ(fx, nullptr);
  EXPECT_EQ(FxTerminate(), FP_E_NOT_INITIALISED);
  EXPECT_EQ(McTerminate(), FP_E_NOT_INITIALISED);
}

using fpengine_api = EngineTest;

TEST_F(fpengine_api, SizesSettingsAndLevel) {
  int pre = 0, ver = 0, reg = 0, second = -1;
  // Only the pre-registration query passes a second length, and it must come back zero; it starts
  // at -1 so that an unwritten value fails.
  ASSERT_EQ(FxGetFeaturesLen(FX_PURPOSE_PREREGISTRATION, &pre, &second), FP_OK);
  EXPECT_EQ(second, 0);
  ASSERT_EQ(FxGetFeaturesLen(FX_PURPOSE_VERIFICATION, &ver, nullptr), FP_OK);
  ASSERT_EQ(McGetFeaturesLen(MC_PURPOSE_REGISTRATION, 0, &reg, &second), FP_OK);
  // The program inverts bytes 211 and 259 of templates on the wire: they must exist.
  EXPECT_GE(pre, 260);
  EXPECT_GE(ver, 260);
  EXPECT_GE(reg, 260);
  EXPECT_EQ(FxGetFeaturesLen(1, &pre, nullptr), FP_E_INVALID_ARGUMENT);
  EXPECT_EQ(McGetFeaturesLen(2, 0, &reg, nullptr), FP_E_INVALID_ARGUMENT);

  McSettings settings{};
  // A reserved slot is set to 9 first, to show that McGetSettings zeroes reserved[3] as well as
  // filling nPreTemps.
  settings.reserved[3] = 9;
  ASSERT_EQ(McGetSettings(&settings), FP_OK);
  EXPECT_EQ(settings.nPreTemps, 4);
  EXPECT_EQ(settings.reserved[3], 0);

  double level = 0;
  ASSERT_EQ(McGetSecurityLevel(mc_, &level), FP_OK);
  EXPECT_EQ(level, 1e-5);
  ASSERT_EQ(McSetSecurityLevel(mc_, 1e-3), FP_OK);
  // Zero, negative, above-one and NaN levels are each refused and leave the earlier 1e-3 in place,
  // as the read after the loop shows.
  for (double bad : {0.0, -1.0, 2.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(McSetSecurityLevel(mc_, bad), FP_E_INVALID_ARGUMENT) << bad;
  }
  ASSERT_EQ(McGetSecurityLevel(mc_, &level), FP_OK);
  EXPECT_EQ(level, 1e-3);
  // Contexts are independent: a second one starts at the default.
  McHandle other = nullptr;
  ASSERT_EQ(McCreateContext(&other), FP_OK);
  ASSERT_EQ(McGetSecurityLevel(other, &level), FP_OK);
  EXPECT_EQ(level, 1e-5);
  EXPECT_EQ(McCloseContext(other), FP_OK);
  // Closing a null handle is an argument error, not a no-op.
  EXPECT_EQ(McCloseContext(nullptr), FP_E_INVALID_ARGUMENT);
}

TEST_F(fpengine_api, ExtractionArgumentsChecked) {
  const auto sample = fptest::PrintSample({});
  int ver = 0;
  FxGetFeaturesLen(FX_PURPOSE_VERIFICATION, &ver, nullptr);
  // The buffer is ver + 1 bytes so that the larger length passed next is backed by real memory;
  // the call still refuses it with FP_E_BUFFER_SIZE and clears created.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(ver) + 1);
  int iq = 9, fq = 9, created = 9;
  const int n = static_cast<int>(sample.size());
  EXPECT_EQ(FxExtractFeatures(fx_, n, sample.data(), FX_PURPOSE_VERIFICATION, ver + 1, out.data(),
                              &iq, &fq, &created),
            FP_E_BUFFER_SIZE);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(FxExtractFeatures(fx_, n, sample.data(), 3, ver, out.data(), &iq, &fq, &created),
            FP_E_INVALID_ARGUMENT);
  EXPECT_EQ(FxExtractFeatures(nullptr, n, sample.data(), 2, ver, out.data(), &iq, &fq, &created),
            FP_E_INVALID_ARGUMENT);
  EXPECT_EQ(FxExtractFeatures(fx_, n, nullptr, 2, ver, out.data(), &iq, &fq, &created),
            FP_E_INVALID_ARGUMENT);
  // A zero length is an argument error, while a sample one byte short (n - 1) is reported as a bad
  // sample instead.
  EXPECT_EQ(FxExtractFeatures(fx_, 0, sample.data(), 2, ver, out.data(), &iq, &fq, &created),
            FP_E_INVALID_ARGUMENT);
  EXPECT_EQ(FxExtractFeatures(fx_, n - 1, sample.data(), 2, ver, out.data(), &iq, &fq, &created),
            FP_E_BAD_SAMPLE);
  // Well-formed but at a resolution the engine does not handle.
  const auto coarse = fptest::MakeSample(320, 360, 200, fptest::DrawPrint({}));
  EXPECT_EQ(FxExtractFeatures(fx_, static_cast<int>(coarse.size()), coarse.data(), 2, ver,
                              out.data(), &iq, &fq, &created),
            FP_E_BAD_SAMPLE);
}

TEST_F(fpengine_api, PurposesGiveTheirKindOfSet) {
  const auto sample = fptest::PrintSample({});
  const auto pre = Extract(sample, FX_PURPOSE_PREREGISTRATION);
  const auto ver = Extract(sample, FX_PURPOSE_VERIFICATION);
  ASSERT_EQ(pre.result, FP_OK);
  ASSERT_EQ(ver.result, FP_OK);
  ASSERT_EQ(pre.created, 1);
  ASSERT_EQ(ver.created, 1);
  EXPECT_NE(pre.set, ver.set);  // the kind is recorded
  // A pre-registration set is not a template but matches like any set.
  int decision = 0;
  // Score returns -1 when the call fails, so the upper bound alone would also pass a failure; the
  // decision of 1 rules that out.
  EXPECT_LE(Score(pre.set, ver.set, &decision), 1e-5);
  EXPECT_EQ(decision, 1);
}

TEST_F(fpengine_api, DisplayImageAnySize) {
  // A 300 x 100 sample: left half black, right half white.
  std::vector<std::uint8_t> px(300 * 100, 255);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 150; ++x)
      px[static_cast<std::size_t>(y) * 300 + x] = 0;
  }
  const auto sample = fptest::MakeSample(300, 100, 500, px);
  const int n = static_cast<int>(sample.size());
  // The sizes cover a target smaller and one larger than the sample, a 1 x 1 and a very flat 250 x
  // 7.
  for (const auto& [w, h] :
       std::vector<std::pair<int, int>>{{192, 208}, {250, 7}, {1, 1}, {600, 200}}) {
    // Each buffer has 16 spare bytes after w * h preset to 0x5A, to catch any write beyond the
    // requested size.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h + 16, 0x5A);
    const std::int32_t size[2] = {w, h};
    ASSERT_EQ(FxGetDisplayImage(fx_, n, sample.data(), size, 0, 256, out.data()), FP_OK);
    for (std::size_t i = static_cast<std::size_t>(w) * h; i < out.size(); ++i) {
      ASSERT_EQ(out[i], 0x5A) << "wrote past width x height for " << w << "x" << h;
    }
    if (w == 192) {
      // Aspect kept: 192 x 64 picture centred, white above and below; left dark, right light.
      EXPECT_EQ(out[0], 255);
      // Scaling 300 x 100 to width 192 gives a factor of 0.64 and a height of 64; centred in 208
      // rows, that leaves (208 - 64) / 2 = 72 white rows above, so row 104 is inside the picture.
      // Column 10 falls in the black left half and column 180 in the white right half.
      EXPECT_EQ(out[static_cast<std::size_t>(104) * w + 10], 0);
      EXPECT_EQ(out[static_cast<std::size_t>(104) * w + 180], 255);
    }
  }
  std::vector<std::uint8_t> out(64 * 64);
  const std::int32_t square[2] = {64, 64};
  // With the last-but-one argument at 2 instead of 256, every pixel comes out as 0 or 255, and the
  // set comparison checks that both values occur.
  ASSERT_EQ(FxGetDisplayImage(fx_, n, sample.data(), square, 0, 2, out.data()), FP_OK);
  EXPECT_EQ(std::set<std::uint8_t>(out.begin(), out.end()), (std::set<std::uint8_t>{0, 255}));
  for (const auto& [w, h] :
       std::vector<std::pair<int, int>>{{0, 10}, {10, -1}, {FX_DISPLAY_MAX_SIDE + 1, 1}}) {
    const std::int32_t size[2] = {w, h};
    EXPECT_EQ(FxGetDisplayImage(fx_, n, sample.data(), size, 0, 256, out.data()),
              FP_E_INVALID_ARGUMENT);
  }
  // A non-zero fifth argument and a value of 1 in the sixth are each refused.
  EXPECT_EQ(FxGetDisplayImage(fx_, n, sample.data(), square, 1, 256, out.data()),
            FP_E_INVALID_ARGUMENT);
  EXPECT_EQ(FxGetDisplayImage(fx_, n, sample.data(), square, 0, 1, out.data()),
            FP_E_INVALID_ARGUMENT);
  // Dropping the last five bytes of the sample gives FP_E_BAD_SAMPLE even with valid display
  // arguments.
  EXPECT_EQ(FxGetDisplayImage(fx_, n - 5, sample.data(), square, 0, 256, out.data()),
            FP_E_BAD_SAMPLE);
}

}  // namespace
