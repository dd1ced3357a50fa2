#pragma once
// Placeholder until the picture buffer lands.
#include <cstdint>
#include <span>
#include <vector>
inline constexpr int kMaxPictureSide = 2048;
std::vector<std::uint8_t> MakePicture(std::span<const std::uint8_t> pixels, int width, int height);
std::span<const std::uint8_t> PictureBmp(std::span<const std::uint8_t> picture);
