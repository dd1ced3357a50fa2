#pragma once
// The template passphrase: the key text under which templates are exchanged (see
// template_cipher.h). One buffer for the process, filled in two steps:
//   Begin(passphrase)  start-up's first step: the deployment's passphrase goes into the buffer
//                      with its last three characters held back ('*' in their place);
//   Complete()         the second step (start-up's program run, and again the operator login):
//                      the three characters are written back at their positions.
// Text() is the passphrase in force, read up to its first zero byte at each use. The value is a
// secret: it is never traced nor shown.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

class CTemplateKey {
 public:
  // How many characters the second step writes back.
  static constexpr std::size_t kHeldBack = 3;

  CTemplateKey() = default;
  ~CTemplateKey();
  CTemplateKey(const CTemplateKey&) = delete;
  CTemplateKey& operator=(const CTemplateKey&) = delete;

  // Stores the initial form of `deploymentPassphrase` (unchanged when shorter than kHeldBack),
  // wiping what the buffer held before.
  void Begin(const std::string& deploymentPassphrase);
  // Writes the held-back characters at their positions; harmless when repeated or before Begin.
  void Complete();
  // The passphrase in force; valid until the next Begin.
  std::string_view Text() const;

 private:
  void Wipe();

  std::string buffer_;
  std::array<char, kHeldBack> heldBack_{};
  std::size_t heldAt_ = 0;  // position of the first held-back character
  bool holding_ = false;    // Begin held characters back
};

// The process-wide passphrase.
CTemplateKey& TemplateKey();
