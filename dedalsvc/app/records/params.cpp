/*
 * Looks up keys in a "key=value" parameter text line by line, working on views and copying only
 * the value it returns. It then derives the station's identity-number kind and label from the
 * "TipoRut" and "idRut" keys.
 */
#include "params.h"

#include "decimal.h"
#include "estacion.h"

namespace {

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view CText(std::string_view text) {
  const std::size_t end = text.find('\0');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

constexpr std::string_view kDefaultIdRut = "RUT";

}  // namespace

std::optional<std::string> GetParam(std::string_view params, std::string_view key) {
  params = CText(params);
  key = CText(key);
  // A key longer than the limit is never found, even if such a line exists.
  if (key.size() > kMaxParamKeyLength) return std::nullopt;
  std::size_t pos = 0;
  while (pos < params.size()) {
    std::size_t end = pos;
    // The key of a line stops at "=" or at a line break, whichever comes first.
    while (end < params.size() && params[end] != '=' && !IsLineEnd(params[end]))
      ++end;
    if (EqualsIgnoringCase(params.substr(pos, end - pos), key)) {
      // A matching line without "=" yields an empty value; for example "TipoRut\r\n" gives "".
      if (end == params.size() || params[end] != '=') return std::string();
      const std::size_t value = end + 1;
      std::size_t value_end = value;
      while (value_end < params.size() && !IsLineEnd(params[value_end]))
        ++value_end;
      return std::string(params.substr(value, value_end - value));
    }
    while (end < params.size() && !IsLineEnd(params[end]))
      ++end;
    // CR, LF, or CR followed by LF each count as one line break, so "a=1\r\nb=2" has two lines.
    if (end < params.size() && params[end] == '\r') ++end;
    if (end < params.size() && params[end] == '\n') ++end;
    pos = end;
  }
  return std::nullopt;
}

void ApplyTipoRut(std::string_view params, CEstacion& estacion) {
  const std::optional<std::string> tipo = GetParam(params, "TipoRut");
  if (!tipo) {
    estacion.TipoRut = 0;
    estacion.idRut = kDefaultIdRut;
    return;
  }
  // "2" gives 2, while an empty or non-numeric value such as "x" gives 0.
  estacion.TipoRut = DecimalValue(*tipo);
  estacion.idRut = GetParam(params, "idRut").value_or(std::string(kDefaultIdRut));
}
