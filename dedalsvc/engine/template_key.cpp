/*
 * Keeps the process's one passphrase buffer. Begin wipes the old contents and copies the new text;
 * when the text has at least kHeldBack characters, it saves the last kHeldBack and masks them with
 * '*'. Complete writes the saved characters back, and Text reads up to the first zero byte.
 */
#include "template_key.h"

#include <cstring>

namespace {

void WipeBytes(char* p, std::size_t n) {
  // The stores go through a volatile pointer, so the zeroing is not dropped as dead writes.
  volatile char* v = p;
  for (std::size_t i = 0; i < n; ++i)
    v[i] = 0;
}

}  // namespace

CTemplateKey::~CTemplateKey() {
  Wipe();
}

void CTemplateKey::Wipe() {
  WipeBytes(buffer_.data(), buffer_.size());
  WipeBytes(heldBack_.data(), heldBack_.size());
  buffer_.clear();
  heldAt_ = 0;
  holding_ = false;
}

void CTemplateKey::Begin(const std::string& deploymentPassphrase) {
  Wipe();
  buffer_ = deploymentPassphrase;
  if (buffer_.size() < kHeldBack) return;
  heldAt_ = buffer_.size() - kHeldBack;
  for (std::size_t i = 0; i < kHeldBack; ++i) {
    heldBack_[i] = buffer_[heldAt_ + i];
    buffer_[heldAt_ + i] = '*';
  }
  holding_ = true;
}

void CTemplateKey::Complete() {
  if (!holding_) return;
  for (std::size_t i = 0; i < kHeldBack; ++i)
    buffer_[heldAt_ + i] = heldBack_[i];
}

std::string_view CTemplateKey::Text() const {
  // Up to the first zero byte, as a string-length count would read the buffer.
  return std::string_view(buffer_.c_str(), std::strlen(buffer_.c_str()));
}

CTemplateKey& TemplateKey() {
  static CTemplateKey key;
  return key;
}
