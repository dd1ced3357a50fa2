// Samples: extraction and its quality code, samples no reader could make, display pictures and
// identifiers.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "engine_fixture.h"
#include "fpengine/sample_format.h"
#include "quality.h"
#include "tick_ids.h"
#include "trace_lines.h"

namespace {

TEST(engine_quality, ImageFaultFirstThenFeatures) {
  struct Case {
    int image, features, reported;
  };
  // The image code is reported when it is nonzero, and the features code otherwise: (3, 6) reports
  // 3, (0, 6) reports 6 and (7, 0) reports 7.
  for (const Case& c : {Case{0, 6, 6}, Case{3, 6, 3}, Case{0, 0, 0}, Case{7, 0, 7}})
    EXPECT_EQ(ReportedQuality(c.image, c.features), c.reported) << c.image << "/" << c.features;
}

TEST(engine_quality, TextsOfEveryCode) {
  // Codes 8, 9 and -1 have no text of their own, so each falls back to the generic text with the
  // code in brackets.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "imagen ok"},
      {1, "no hay imagen"},
      {2, "imagen demasiado luminosa"},
      {3, "imagen demasiado oscura"},
      {4, "imagen demasiado sucia"},
      {5, "imagen con poco contraste"},
      {6, "imagen con pocas minucias"},
      {7, "imagen sin region central"},
      {8, "imagen de mala calidad [8]"},
      {9, "imagen de mala calidad [9]"},
      {-1, "imagen de mala calidad [-1]"},
  };
  for (const auto& [code, text] : cases)
    EXPECT_EQ(QualityText(code), text) << code;
}

TEST(engine_sample, ExtractionFillsTheFeatureSetsAndTraces) {
  REQUIRE_DRIVER();
  auto sample = enginetest::SyntheticSample(3);
  int quality = -1;
  TraceCapture trace;
  // Both extractions run on the same sample, and the trace is read only after both, so the
  // GetPreTemp line is looked for among everything they wrote.
  ASSERT_EQ(sample->GetVerTemp(quality), 0);
  ASSERT_EQ(sample->GetPreTemp(quality), 0);
  const auto lines = trace.Lines();
  ASSERT_TRUE(sample->VerTemp.Temp);
  ASSERT_TRUE(sample->PreTemp.Temp);
  EXPECT_EQ(sample->VerTemp.Temp->Size(), Driver().szVerTemp);
  EXPECT_EQ(sample->PreTemp.Temp->Size(), Driver().szPreTemp);
  EXPECT_EQ(quality, 0);
  // The expected line carries the feature set's TraceId as eight hex digits, so it can only be
  // built once extraction has made that set.
  char want[96];
  std::snprintf(want, sizeof want, "[CSample.GetPreTemp] erc=0, T=%.08X, qual=0",
                TraceId(sample->PreTemp.Temp.get()));
  EXPECT_TRUE(enginetest::HasInOrder(lines, {want}));
}

TEST(engine_sample, BlankImageGivesNoFeatureSet) {
  REQUIRE_DRIVER();
  // A 300 x 300 picture at 500 ppi whose pixels are all white (255) leaves nothing to extract.
  auto sample = enginetest::MakeSample(
      fptest::MakeSample(300, 300, 500, std::vector<std::uint8_t>(300 * 300, 255)));
  // A 10-byte feature set is put in first, so the test can see that extraction without a result
  // drops it rather than leaving it in place.
  sample->VerTemp.Set(std::make_unique<CBlob>(std::vector<std::uint8_t>(10, 1)));
  int quality = -1;
  EXPECT_EQ(sample->GetVerTemp(quality), 0);  // success without a feature set
  EXPECT_FALSE(sample->VerTemp.Temp);         // the earlier one is gone
  EXPECT_NE(quality, 0);
}

// Builds a sample header with no pixels: eight fixed leading bytes, then width, height, ppi and a
// zero, each written as a 16-bit little-endian value.
std::vector<std::uint8_t> Header(int width, int height, int ppi) {
  std::vector<std::uint8_t> h = {'F', 'P', 'S', 'M', 1, 16, 0, 0};
  for (int v : {width, height, ppi, 0}) {
    h.push_back(static_cast<std::uint8_t>(v & 0xFF));
    h.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  return h;
}

TEST(engine_sample, ImpossibleSamplesAreRefused) {
  REQUIRE_DRIVER();
  // Appends n mid-grey pixels (128) after a header, so the pixel count can fall one row short of,
  // or one row past, the announced width times height.
  auto withPixels = [](std::vector<std::uint8_t> h, std::size_t n) {
    h.resize(h.size() + n, 128);
    return h;
  };
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"header only, 2048 x 2048 announced", Header(2048, 2048, 500)},
      {"fewer pixels than announced", withPixels(Header(300, 300, 500), 300 * 299)},
      {"more pixels than announced", withPixels(Header(300, 300, 500), 300 * 301)},
      {"width 0", Header(0, 300, 500)},
      {"wider than any reader", withPixels(Header(4096, 2, 500), 8192)},
      {"resolution 0", withPixels(Header(10, 10, 0), 100)},
      {"cut header", {'F', 'P', 'S', 'M', 1}},
      {"not a sample", std::vector<std::uint8_t>(1000, 0x42)},
  };
  for (const auto& [name, bytes] : cases) {
    auto sample = enginetest::MakeSample(bytes);
    int quality = -1;
    // Each impossible sample must fail with FP_E_BAD_SAMPLE, set quality to 0 (not leave -1) and
    // keep no feature set, and GetImage must refuse the same bytes.
    EXPECT_EQ(sample->GetVerTemp(quality), FP_E_BAD_SAMPLE) << name;
    EXPECT_EQ(quality, 0) << name;
    EXPECT_FALSE(sample->VerTemp.Temp) << name;
    std::vector<std::uint8_t> pixels;
    EXPECT_EQ(Driver().GetImage(sample->Data.get(), 64, 64, pixels), FP_E_BAD_SAMPLE) << name;
    EXPECT_TRUE(pixels.empty()) << name;
  }
  CSample none;  // no bytes at all
  int quality = -1;
  // With no bytes at all the test asks only for a negative code, not FP_E_BAD_SAMPLE.
  EXPECT_LT(none.GetPreTemp(quality), 0);
  EXPECT_FALSE(none.PreTemp.Temp);
}

TEST(engine_sample, DisplayPictureAtTheRequestedSize) {
  REQUIRE_DRIVER();
  auto sample = enginetest::SyntheticSample(3);
  std::vector<std::uint8_t> pixels;
  TraceCapture trace;
  // 100 x 120 gives 12000 pixels of one byte each.
  ASSERT_EQ(Driver().GetImage(sample->Data.get(), 100, 120, pixels), 0);
  const auto lines = trace.Lines();
  EXPECT_EQ(pixels.size(), 100u * 120u);
  char want[80];
  std::snprintf(want, sizeof want, "[CDriver.GetImage] Blob=%.08X, w=100, h=120",
                TraceId(sample->Data.get()));
  EXPECT_TRUE(enginetest::HasInOrder(lines, {want}));
  // Each size is out of range (zero, negative, too wide, too tall); pixels still hold the 12000
  // bytes of the good call, so expecting empty shows that a refusal clears the output.
  for (const auto& [w, h] :
       {std::pair{0, 10}, std::pair{10, -1}, std::pair{5000, 10}, std::pair{10, 1 << 30}}) {
    EXPECT_EQ(Driver().GetImage(sample->Data.get(), w, h, pixels), FP_E_INVALID_ARGUMENT);
    EXPECT_TRUE(pixels.empty());
  }
}

TEST(engine_sample, IdentifiersNeverRepeat) {
  // Samples and patterns share one set, so the check also catches an id repeated across the two
  // kinds.
  std::set<std::uint32_t> ids;
  std::vector<std::unique_ptr<CSample>> samples;
  std::vector<std::unique_ptr<CPatron>> patterns;
  for (int i = 0; i < 200; ++i) {
    samples.push_back(std::make_unique<CSample>());
    patterns.push_back(std::make_unique<CPatron>());
    EXPECT_TRUE(ids.insert(samples.back()->idSample).second);
    EXPECT_TRUE(ids.insert(patterns.back()->id).second);
  }
  std::uint32_t last = NextTickId();
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t id = NextTickId();
    // The difference is taken as a signed 32-bit value, so ids still count as increasing when the
    // counter wraps past 0xFFFFFFFF.
    EXPECT_GT(static_cast<std::int32_t>(id - last), 0);
    last = id;
  }
}

}  // namespace
