#include "template_cipher.h"

#include <algorithm>

#include "cmensaje/aes256.h"
#include "cmensaje/cipher.h"

namespace {

constexpr std::size_t kBlock = CAes256::kBlock;

void WipeKey(CAes256::Key& key) {
  volatile std::uint8_t* v = key.data();
  for (std::size_t i = 0; i < key.size(); ++i)
    v[i] = 0;
}

}  // namespace

void InvertMarkedBytes(std::span<std::uint8_t> plain) {
  plain[kTemplateMarkA] = static_cast<std::uint8_t>(255 - plain[kTemplateMarkA]);
  plain[kTemplateMarkB] = static_cast<std::uint8_t>(255 - plain[kTemplateMarkB]);
}

std::optional<std::vector<std::uint8_t>> DecryptTemplate(std::span<const std::uint8_t> cipher,
                                                         std::string_view passphrase) {
  const std::size_t n = cipher.size();
  if (n == 0 || n % kBlock != 0 || n > static_cast<std::size_t>(kMaxTemplateCipherBytes)) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> plain(n);
  {
    CAes256::Key key = DeriveKey(passphrase);
    CAes256 aes(key);
    WipeKey(key);
    for (std::size_t at = 0; at < n; at += kBlock)
      aes.DecryptBlock(cipher.data() + at, plain.data() + at);
  }
  // The envelope's own reading is lenient here; a template is not: a random block passes a
  // lenient check about once in sixteen tries.
  const std::uint8_t p = plain[n - 1];
  if (p < 1 || p > kBlock) return std::nullopt;
  if (!std::all_of(plain.end() - p, plain.end(), [p](std::uint8_t b) { return b == p; })) {
    return std::nullopt;
  }
  plain.resize(n - p);
  return plain;
}

OpenedTemplate OpenTemplate(std::span<const std::uint8_t> cipher, std::string_view passphrase) {
  OpenedTemplate opened;
  auto plain = DecryptTemplate(cipher, passphrase);
  if (!plain) return opened;
  opened.k = static_cast<int>(plain->size());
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
