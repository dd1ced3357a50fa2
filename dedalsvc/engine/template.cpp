/*
 * Manages one template slot. Load and Importa turn wire cipher text into a plain template. Exporta
 * turns the held template back into wire form behind reserved room, and Verify matches it against
 * a verification feature set through the driver. Load, Set and Clear all empty the slot first, so
 * a refused template never leaves an older one behind.
 */
#include "template.h"

#include <cstdio>

#include "driver.h"
#include "template_cipher.h"
#include "template_key.h"
#include "trace.h"

CTemplate::CTemplate() {
  LogMsg("[CTemplate.constructor] %.08X", TraceId(this));
}

CTemplate::~CTemplate() {
  LogMsg("[CTemplate.destructor] %.08X Temp=%.08X", TraceId(this), TraceId(Temp.get()));
}

void CTemplate::Clear() {
  LogMsg("[CTemplate.Clear] %.08X Temp=%.08X", TraceId(this), TraceId(Temp.get()));
  Temp.reset();
}

void CTemplate::Set(std::unique_ptr<CBlob> blob) {
  LogMsg("[CTemplate.Set] %.08X T=%.08X", TraceId(this), TraceId(blob.get()));
  Clear();
  Temp = std::move(blob);
}

int CTemplate::Load(std::span<const std::uint8_t> cipher) {
  LogMsg("[CTemplate.Load] %.08X p=%.08X, n=%d", TraceId(this), TraceId(cipher.data()),
         static_cast<int>(cipher.size()));
  Clear();
  auto plain = Importa(cipher);
  if (!plain) return 0;
  Temp = std::make_unique<CBlob>(std::move(*plain));
  LogMsg("[CTemplate.Load] %.08X Temp=%.08X", TraceId(this), TraceId(Temp.get()));
  return 0;
}

std::optional<std::vector<std::uint8_t>> CTemplate::Importa(std::span<const std::uint8_t> cipher) {
  OpenedTemplate opened = OpenTemplate(cipher, TemplateKey().Text());
  LogMsg("[CTemplate.Importa] p=%.08X, n=%d, k=%d", TraceId(cipher.data()),
         static_cast<int>(cipher.size()), opened.k);
  // k above 0 with no template can only be a decrypted template shorter than kMinTemplateSize; a
  // failed decryption (k of -1) is not traced here.
  if (opened.k > 0 && !opened.plain) {
    LogMsg("[CTemplate.Importa] k=%d: plantilla corta (m\xEDnimo %d)", opened.k, kMinTemplateSize);
  }
  return std::move(opened.plain);
}

std::vector<std::uint8_t> CTemplate::Exporta(std::size_t room) const {
  if (!Temp) return {};
  const std::vector<std::uint8_t> cipher = SealTemplate(Temp->Bytes(), TemplateKey().Text());
  if (cipher.empty()) return {};
  std::vector<std::uint8_t> out(room + 4 + cipher.size(), 0);
  const auto L = static_cast<std::uint32_t>(cipher.size());
  // L goes little-endian right after the room: 528 bytes of cipher text give the bytes 0x10, 0x02,
  // 0, 0.
  for (int i = 0; i < 4; ++i)
    out[room + i] = static_cast<std::uint8_t>(L >> (8 * i));
  std::copy(cipher.begin(), cipher.end(), out.begin() + static_cast<std::ptrdiff_t>(room + 4));
  return out;
}

int CTemplate::Verify(const CBlob* V, double level, bool fGet) {
  LogMsg("[CTemplate.Verify] VerTemp=%.08X, fGet=%d, Temp=%.08X", TraceId(V), fGet ? 1 : 0,
         TraceId(Temp.get()));
  // Reset before any driver call, so every failure path reports a score of 0 and no match.
  Score = 0.0;
  fOk = false;
  CDriver& driver = Driver();
  int result = 0;
  if (fGet) result = driver.GetContext();
  if (result == 0) result = driver.SetSecurityLevel(level);
  // An empty slot yields -1 without reaching the matcher.
  if (result == 0) result = Temp ? driver.Verify(Temp.get(), V, Score) : -1;
  char text[80];
  std::snprintf(text, sizeof text, "SecLevel=%g, Score=%g", level, Score);
  LogMsg("[CTemplate.Verify] erc=%.08X, %s", static_cast<unsigned>(result), text);
  fOk = result == 0;
  // The context is freed whatever the result, but only when this call opened it.
  if (fGet) driver.FreeContext();
  return result;
}
