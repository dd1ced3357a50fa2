#pragma once
// Small pictures and byte helpers shared by the image I/O tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/grey_image.h"

namespace imageio::testing {

// A picture whose every pixel differs from its neighbours, so flips and shifts show.
inline GreyImage Pattern(int width, int height, int ppi = 0) {
  GreyImage image;
  image.width = width;
  image.height = height;
  image.ppi = ppi;
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.pixels[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint8_t>((x * 7 + y * 31 + x * y) & 0xFF);
    }
  }
  return image;
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A file name in the test's temporary folder, unique to the running test.
inline std::filesystem::path TempFile(const std::string& suffix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name() + suffix;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return std::filesystem::path(::testing::TempDir()) / name;
}

// Every strict prefix of `file` must be refused with a reason (the sanitizer build also checks
// that no byte past the prefix is read: each prefix is copied to its own exact-size buffer).
inline void ExpectEveryPrefixFails(const std::vector<std::uint8_t>& file) {
  for (std::size_t length = 0; length < file.size(); ++length) {
    const std::vector<std::uint8_t> prefix(file.begin(), file.begin() + length);
    const ReadResult result = DecodeImage(prefix);
    EXPECT_FALSE(result.ok()) << "prefix of " << length << " of " << file.size() << " bytes";
  }
}

// Flips bits in every byte of `file` in turn: each damaged file must either be refused or give
// a consistent picture (the sanitizer build checks that nothing is read out of bounds).
inline void ExpectEveryCorruptionIsHandled(const std::vector<std::uint8_t>& file) {
  for (std::size_t at = 0; at < file.size(); ++at) {
    for (std::uint8_t flip : {0xFF, 0x01}) {
      std::vector<std::uint8_t> damaged = file;
      damaged[at] ^= flip;
      const ReadResult result = DecodeImage(damaged);
      if (!result.ok()) continue;
      EXPECT_TRUE(result.image.width >= 1 && result.image.width <= kMaxSide) << at;
      EXPECT_TRUE(result.image.height >= 1 && result.image.height <= kMaxSide) << at;
      EXPECT_EQ(result.image.pixels.size(),
                static_cast<std::size_t>(result.image.width) * result.image.height)
          << at;
    }
  }
}

}  // namespace imageio::testing
