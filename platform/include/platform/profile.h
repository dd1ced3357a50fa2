#pragma once
// Private-profile INI files with the rules of GetPrivateProfileString and friends: section and key
// names compare case-insensitively (ASCII), blanks around names and values are dropped, a value
// in matching quotes loses them, the first of duplicate sections or keys wins, and a missing file
// or key gives the default. Values are bytes as they stand in the file (no encoding change).

#include <cstddef>
#include <string>

namespace platform {

// Files above this size are read only up to it.
inline constexpr std::size_t kMaxProfileBytes = 1 << 20;

// The value of [section] key, or `def` when absent; either is cut to bufferSize - 1 bytes, as a
// buffer of bufferSize bytes would hold it (bufferSize 0 gives an empty text).
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& def, std::size_t bufferSize,
                                    const std::string& file);

// The value of [section] key read as a decimal integer the way atoi reads it (leading blanks,
// sign, digits; text that does not start with a number gives 0; out-of-range values clamp).
// `def` when the key is absent or its value is empty.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int def,
                         const std::string& file);

// Sets [section] key=value, keeping every other line of the file as it was; creates the section
// (and the file) when missing. The file is replaced atomically. False on an I/O failure or an
// empty section or key name, or a name or value holding a line break.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& file);

// atoi over a text, without reading past it.
int ParseIntLikeAtoi(const std::string& text);

}  // namespace platform
