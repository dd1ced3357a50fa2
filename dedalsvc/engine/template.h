#pragma once
// CTemplate: one template slot, holding a plain template (or none) and the result of its last
// verification.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "blob.h"

class CTemplate {
 public:
  CTemplate();
  ~CTemplate();
  CTemplate(const CTemplate&) = delete;
  CTemplate& operator=(const CTemplate&) = delete;

  // Empties the slot.
  void Clear();
  // Empties the slot, then holds `blob` (which may be null).
  void Set(std::unique_ptr<CBlob> blob);
  // Fills the slot from a wire template's cipher text (the bytes after the length). Returns 0
  // also when the template cannot be read: the slot then stays empty and never matches.
  int Load(std::span<const std::uint8_t> cipher);
  // The plain template of a wire template's cipher text under the template passphrase, or
  // nothing (cipher text that does not decrypt with strict padding, or a template shorter than
  // kMinTemplateSize bytes). A 540-byte template comes back as its first 517 bytes.
  static std::optional<std::vector<std::uint8_t>> Importa(std::span<const std::uint8_t> cipher);
  // `room` zero bytes, then the slot's template in the wire form (length, cipher text). Empty
  // when the slot is empty or its template cannot be exported (shorter than kMinTemplateSize).
  std::vector<std::uint8_t> Exporta(std::size_t room) const;
  // Matches the slot against the verification feature set V at the security level and keeps
  // the outcome in Score and fOk. With fGet the call opens and closes the driver's contexts
  // itself. 0 when they match; -1 when they do not, when the slot is empty or when the matcher
  // fails; another driver code when the contexts or the level cannot be set.
  int Verify(const CBlob* V, double level, bool fGet);

  std::unique_ptr<CBlob> Temp;  // the plain template, null when the slot is empty
  double Score = 0.0;           // score of the last verification
  bool fOk = false;             // whether the last verification matched
};
