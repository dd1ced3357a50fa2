#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class CEstacion;

// Longest key that GetParam can find; a longer wanted key is never found.
inline constexpr std::size_t kMaxParamKeyLength = 99;

// Looks key up in a parameter text: lines "key=value" separated by CR, LF or CR LF. A line's key
// is everything up to "=", CR, LF or the end of the text and is compared with key ignoring ASCII
// letter case; the first matching line wins. Found: its value, the rest of the line after "="
// (empty for a matching line without "="). Not found: nullopt. Both texts end at their first zero
// byte, as C texts; nothing past them is read.
std::optional<std::string> GetParam(std::string_view params, std::string_view key);

// Sets TipoRut and idRut of the station from a parameter text that has just replaced the old one.
// No "TipoRut" key: TipoRut 0 and idRut "RUT". Otherwise TipoRut is its value read as a decimal
// integer (atoi-like; an empty or non-numeric value gives 0) and idRut the value of "idRut", or
// "RUT" when that key is not found.
void ApplyTipoRut(std::string_view params, CEstacion& estacion);
