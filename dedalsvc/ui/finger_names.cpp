/*
 * Maps finger numbers and attempt indexes to the dialog's Spanish words, and reads a finger number
 * from text. Both lookups check the index against their table's size and return an empty view
 * outside it, so callers need no range check. The returned views point into static tables and stay
 * valid for the whole run.
 */
#include "finger_names.h"

#include <climits>
#include <cstddef>

namespace verifica {
namespace {

constexpr std::array<std::string_view, 10> kFingerNames = {
    "PULGAR de la mano DERECHA",     "INDICE de la mano DERECHA",
    "MEDIO de la mano DERECHA",      "ANULAR de la mano DERECHA",
    "ME\xD1IQUE de la mano DERECHA", "PULGAR de la mano IZQUIERDA",
    "INDICE de la mano IZQUIERDA",   "MEDIO de la mano IZQUIERDA",
    "ANULAR de la mano IZQUIERDA",   "ME\xD1IQUE de la mano IZQUIERDA",
};

// "vez" is feminine; the masculine forms are not used here.
constexpr std::array<std::string_view, 6> kOrdinals = {"primera", "segunda", "tercera",
                                                       "cuarta",  "quinta",  "sexta"};

}  // namespace

std::string_view FingerName(int number) {
  // For example FingerName(10) or FingerName(-1) gives the empty view.
  if (number < 0 || number >= static_cast<int>(kFingerNames.size())) return {};
  return kFingerNames[static_cast<std::size_t>(number)];
}

std::string_view RetryOrdinal(int index) {
  if (index < 0 || index >= static_cast<int>(kOrdinals.size())) return {};
  return kOrdinals[static_cast<std::size_t>(index)];
}

int ReadFingerNumber(std::string_view text) {
  std::size_t i = 0;
  // Blanks are the space and the control characters from tab through carriage return.
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The cap at INT_MAX + 1 keeps a long run of digits from overflowing long long, and still lets
    // "-2147483648" give INT_MIN exactly. "99999999999" is capped and then returns INT_MAX; "
    // -7x" gives -7.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace verifica
