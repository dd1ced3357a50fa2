#pragma once
// Windows-1252, the program's byte encoding for protocol texts, trace lines and user texts.

#include <string>
#include <string_view>

namespace platform {

// UTF-8 to Windows-1252; characters the code page lacks, and malformed UTF-8, become "?".
std::string Utf8ToCp1252(std::string_view utf8);
// Windows-1252 to UTF-8; the five bytes the code page leaves undefined map to U+FFFD.
std::string Cp1252ToUtf8(std::string_view cp1252);

}  // namespace platform
