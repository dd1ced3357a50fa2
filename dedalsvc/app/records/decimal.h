#pragma once

#include <string_view>

// Reads a decimal integer the way the C library's atoi does: leading white space, an optional
// "+" or "-", then the run of digits; reading stops at the first other character or at the end
// of the view (never past it). No digits at all gives 0. A value beyond the int range saturates
// at INT_MAX or INT_MIN instead of being undefined.
int DecimalValue(std::string_view text);
