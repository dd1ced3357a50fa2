/*
 * Converts templates between plain bytes and wire cipher text. Sealing copies the template,
 * inverts the two marked bytes and encrypts. Opening decrypts with strict padding, checks the
 * length, inverts the marks back and cuts a 540-byte template to 517 bytes. Because 255 - (255 -
 * b) equals b, one inversion function serves both directions.
 */
#include "template_cipher.h"

#include "cmensaje/cipher.h"

void InvertMarkedBytes(std::span<std::uint8_t> plain) {
  plain[kTemplateMarkA] = static_cast<std::uint8_t>(255 - plain[kTemplateMarkA]);
  plain[kTemplateMarkB] = static_cast<std::uint8_t>(255 - plain[kTemplateMarkB]);
}

std::optional<std::vector<std::uint8_t>> DecryptTemplate(std::span<const std::uint8_t> cipher,
                                                         std::string_view passphrase) {
  // Over-long input is refused before any decryption work.
  if (cipher.size() > static_cast<std::size_t>(kMaxTemplateCipherBytes)) return std::nullopt;
  // Strict: a template's padding is checked whole, unlike the envelope's.
  auto plain = Decripta(cipher.data(), cipher.size(), passphrase, Padding::kStrict);
  if (!plain) return std::nullopt;
  return std::vector<std::uint8_t>(plain->Data(), plain->Data() + plain->Size());
}

OpenedTemplate OpenTemplate(std::span<const std::uint8_t> cipher, std::string_view passphrase) {
  OpenedTemplate opened;
  auto plain = DecryptTemplate(cipher, passphrase);
  if (!plain) return opened;
  opened.k = static_cast<int>(plain->size());
  // This check must come before the inversion, which writes at offset 259 and so needs at least
  // 260 bytes.
  if (opened.k < kMinTemplateSize) return opened;
  InvertMarkedBytes(*plain);
  if (opened.k == kLongTemplateSize) plain->resize(kLongTemplateKept);
  opened.plain = std::move(plain);
  return opened;
}

std::vector<std::uint8_t> SealTemplate(std::span<const std::uint8_t> plain,
                                       std::string_view passphrase) {
  if (plain.size() < static_cast<std::size_t>(kMinTemplateSize) ||
      plain.size() >= static_cast<std::size_t>(kMaxTemplateCipherBytes)) {
    return {};
  }
  std::vector<std::uint8_t> marked(plain.begin(), plain.end());
  InvertMarkedBytes(marked);
  const CBuffer sealed = Encripta(marked.data(), marked.size(), passphrase);
  return std::vector<std::uint8_t>(sealed.Data(), sealed.Data() + sealed.Size());
}
