#pragma once
// Standard Base64 (RFC 4648 section 4): alphabet A-Z a-z 0-9 + /, "=" padding to a multiple of
// four characters, no line breaks.

#include <string>
#include <string_view>

std::string Base64Encode(std::string_view bytes);
