#pragma once
// The template wire form the program reads: the matcher's template with the bytes at offsets
// 211 and 259 inverted (b -> 255 - b), then the envelope's AES cipher (PKCS#7 padding, key
// folded from the template passphrase). The program keeps the same few lines in its engine
// folder, which tools may not include; they are repeated here on purpose.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

inline constexpr std::size_t kSealMarkA = 211;
inline constexpr std::size_t kSealMarkB = 259;
// A template must reach past the second inverted byte.
inline constexpr std::size_t kSealMinTemplate = 260;

// The cipher text (without the 32-bit length in front); empty when `plain` is shorter than
// kSealMinTemplate.
std::vector<std::uint8_t> SealTemplate(std::span<const std::uint8_t> plain,
                                       std::string_view passphrase);
