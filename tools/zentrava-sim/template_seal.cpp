/*
 * Makes a template's wire form. It copies the template, inverts the two marked bytes in the copy
 * and encrypts the copy with Encripta under the template passphrase.
 */
#include "template_seal.h"

#include "cmensaje/cipher.h"

std::vector<std::uint8_t> SealTemplate(std::span<const std::uint8_t> plain,
                                       std::string_view passphrase) {
  if (plain.size() < kSealMinTemplate) return {};
  std::vector<std::uint8_t> marked(plain.begin(), plain.end());
  marked[kSealMarkA] = static_cast<std::uint8_t>(255 - marked[kSealMarkA]);
  marked[kSealMarkB] = static_cast<std::uint8_t>(255 - marked[kSealMarkB]);
  CBuffer cipher = Encripta(marked.data(), marked.size(), passphrase);
  return {cipher.Data(), cipher.Data() + cipher.Size()};
}
