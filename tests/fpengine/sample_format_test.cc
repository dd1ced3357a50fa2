// The reader's sample format: every malformed header or length is refused.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fpengine/sample_format.h"

namespace {

// Builds a valid w x h sample with pixel i = i * 7 (mod 256); the optional is dereferenced, so the
// defaults must lie within BuildSample's limits.
std::vector<std::uint8_t> Valid(int w = 4, int h = 3, int ppi = 500) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < px.size(); ++i)
    px[i] = static_cast<std::uint8_t>(i * 7);
  return *fpsample::BuildSample({w, h, ppi}, px);
}

TEST(fpengine_sample_format, RoundTrip) {
  const auto bytes = Valid();
  // Four by three pixels: exactly 12 pixel bytes follow the header, with nothing extra.
  ASSERT_EQ(bytes.size(), fpsample::kSampleHeaderSize + 12);
  const auto view = fpsample::ParseSample(bytes);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->header.width, 4);
  EXPECT_EQ(view->header.height, 3);
  EXPECT_EQ(view->header.ppi, 500);
  // The last pixel, index 11, holds 11 * 7 = 77.
  EXPECT_EQ(view->pixels[11], static_cast<std::uint8_t>(77));
}

// Header fields sit at fixed offsets, width at bytes 8-9, height at 10-11 and resolution at 12-13,
// low byte first (0x01, 0x08 reads 0x0801 = 2049); setting width to 5 asks for 5 x 3 = 15 pixel
// bytes where only 12 are present.
TEST(fpengine_sample_format, RefusesMalformed) {
  struct Case {
    std::string fault;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
  };
  const std::vector<Case> cases = {
      {"empty", [](auto& b) { b.clear(); }},
      {"header cut", [](auto& b) { b.resize(fpsample::kSampleHeaderSize - 1); }},
      {"pixels cut", [](auto& b) { b.pop_back(); }},
      {"extra byte", [](auto& b) { b.push_back(0); }},
      {"magic", [](auto& b) { b[0] = 'X'; }},
      {"version", [](auto& b) { b[4] = 2; }},
      {"header size", [](auto& b) { b[5] = 20; }},
      {"zero width", [](auto& b) { b[8] = 0, b[9] = 0; }},
      {"zero height", [](auto& b) { b[10] = 0, b[11] = 0; }},
      {"width over the limit", [](auto& b) { b[8] = 0x01, b[9] = 0x08; }},  // 2049
      {"resolution too low", [](auto& b) { b[12] = 99, b[13] = 0; }},
      {"resolution too high", [](auto& b) { b[12] = 0xD1, b[13] = 0x07; }},  // 2001
      {"width larger than the data", [](auto& b) { b[8] = 5; }},
  };
  // Each case spoils a fresh valid sample, so exactly one field or length is wrong at a time.
  for (const Case& c : cases) {
    auto bytes = Valid();
    c.spoil(bytes);
    EXPECT_FALSE(fpsample::ParseSample(bytes)) << c.fault;
  }
}

// BuildSample checks the same limits as the parser: a resolution of 50, a zero width, 12 bytes for
// a 4 x 4 picture, and a side one past kSampleMaxSide given exactly enough pixels, so the side
// alone is at fault.
TEST(fpengine_sample_format, BuildRefusesOutOfLimits) {
  const std::vector<std::uint8_t> px(12);
  EXPECT_FALSE(fpsample::BuildSample({4, 3, 50}, px));
  EXPECT_FALSE(fpsample::BuildSample({0, 3, 500}, px));
  EXPECT_FALSE(fpsample::BuildSample({4, 4, 500}, px));  // 12 bytes for 16 pixels
  EXPECT_FALSE(fpsample::BuildSample({fpsample::kSampleMaxSide + 1, 1, 500},
                                     std::vector<std::uint8_t>(fpsample::kSampleMaxSide + 1)));
}

}  // namespace
