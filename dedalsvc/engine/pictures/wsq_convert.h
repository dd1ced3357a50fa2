#pragma once
// Placeholder until the WSQ conversion lands.
#include <cstdint>
#include <span>
#include <vector>
inline constexpr int kWsqReverseRows = 1;
inline constexpr int kWsqMirrorRows = 2;
std::vector<std::uint8_t> BmpToWsq(std::span<const std::uint8_t> bmp, int flags);
