#pragma once
// The template wire form: a 32-bit little-endian length L, then L bytes of cipher text (the
// envelope's AES cipher under the template passphrase, so L is a positive multiple of 16) of
// the matcher's template with the bytes at offsets 211 and 259 inverted (b -> 255 - b).
// These functions make and read the cipher text; the length in front is the caller's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The two inverted positions; a template must reach past the second one.
inline constexpr std::size_t kTemplateMarkA = 211;
inline constexpr std::size_t kTemplateMarkB = 259;
inline constexpr int kMinTemplateSize = 260;
// A decrypted template of kLongTemplateSize bytes is its first kLongTemplateKept bytes.
inline constexpr int kLongTemplateSize = 540;
inline constexpr int kLongTemplateKept = 517;
// Largest cipher text taken from outside: far above any template the matcher makes.
inline constexpr int kMaxTemplateCipherBytes = 1 << 20;

// b -> 255 - b at kTemplateMarkA and kTemplateMarkB. REQUIRES: plain.size() >= kMinTemplateSize.
void InvertMarkedBytes(std::span<std::uint8_t> plain);

// Decrypts and removes the padding, strictly: nothing when the length is not a positive
// multiple of 16 (or passes kMaxTemplateCipherBytes), or when the last byte p is not 1..16 or
// any of the last p bytes differs from p. Reads only `cipher`.
std::optional<std::vector<std::uint8_t>> DecryptTemplate(std::span<const std::uint8_t> cipher,
                                                         std::string_view passphrase);

// The reading of a wire template's cipher text.
struct OpenedTemplate {
  int k = -1;                                      // decrypted length, -1 when decryption failed
  std::optional<std::vector<std::uint8_t>> plain;  // the template, or nothing when refused
};
// Decrypts, refuses a template shorter than kMinTemplateSize, inverts the two bytes back and
// keeps kLongTemplateKept bytes of a kLongTemplateSize one.
OpenedTemplate OpenTemplate(std::span<const std::uint8_t> cipher, std::string_view passphrase);

// The cipher text of a template: empty when it is shorter than kMinTemplateSize (it has no
// bytes to invert) or too large to encrypt.
std::vector<std::uint8_t> SealTemplate(std::span<const std::uint8_t> plain,
                                       std::string_view passphrase);
