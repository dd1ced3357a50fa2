#pragma once
// The verification dialog's words for fingers and attempts. Texts are Windows-1252.

#include <array>
#include <string_view>

namespace verifica {

// Finger number of a person record (0 to 9) to its place in the hands picture: place p is
// colour entry 4 + p. The order start-up keeps for the dialog.
inline constexpr std::array<int, 10> kFingerOrder = {5, 6, 7, 8, 9, 4, 3, 2, 1, 0};

// The name of finger number 0 to 9; empty for any other number.
std::string_view FingerName(int number);

// The feminine ordinal ("primera", "segunda", ...) of attempt index 0 to 5; empty otherwise.
std::string_view RetryOrdinal(int index);

// A finger number text read as a decimal number: leading blanks, an optional sign, the digits
// up to the first other character; 0 when there are none. Values beyond the int range stop
// growing at its ends.
int ReadFingerNumber(std::string_view text);

}  // namespace verifica
