#include "rut.h"

#include <algorithm>
#include <cstring>

#include "decimal.h"

namespace {

static_assert(kRutStorageSize > kRutTextLength);

constexpr char kDash = '-';
constexpr char kBlank = ' ';

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The text as C code would see it: up to its first zero byte.
std::string_view CText(std::string_view text) {
  const std::size_t end = text.find('\0');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

std::string_view CText(const char* text) {
  return text == nullptr ? std::string_view() : std::string_view(text);
}

// The number of a RUT text: leading "0"s skipped, then the run of digits, at most kRutDigits.
std::string_view NumberDigits(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == '0')
    ++start;
  std::size_t end = start;
  while (end < text.size() && IsDigit(text[end]))
    ++end;
  return text.substr(start, std::min(end - start, kRutDigits));
}

// Writes the padded number, "-", the check character and the zero byte into out (kRutStorageSize
// bytes).
void WriteRut(char* out, std::string_view digits, char check) {
  const std::size_t pad = kRutDigits - digits.size();
  std::memset(out, '0', pad);
  if (!digits.empty()) std::memcpy(out + pad, digits.data(), digits.size());
  out[kRutDigits] = kDash;
  // A zero byte here would cut the text short; the source gave no check character.
  out[kRutDigits + 1] = check == '\0' ? kBlank : check;
  std::memset(out + kRutTextLength, 0, kRutStorageSize - kRutTextLength);
}

}  // namespace

CRut::CRut() {
  Store({}, '0');
}

void CRut::Store(std::string_view number, char check) {
  WriteRut(m_text, NumberDigits(number), check);
}

void CRut::Set(std::string_view text) {
  text = CText(text);
  if (text.empty()) {
    Store({}, '0');
    return;
  }
  char check = text.back();
  text.remove_suffix(1);
  if (check == kDash) {
    check = kBlank;
  } else {
    if (check == 'k') check = 'K';
    if (!text.empty() && text.back() == kDash) text.remove_suffix(1);
  }
  Store(text, check);
}

void CRut::Set(const char* text) {
  Set(CText(text));
}

void CRut::SetParts(std::string_view number, char check) {
  number = CText(number);
  if (number.empty()) {
    Store({}, '0');
    return;
  }
  if (check == 'k') check = 'K';
  Store(number, check);  // a zero character becomes a blank there
}

void CRut::SetParts(const char* number, char check) {
  SetParts(CText(number), check);
}

bool CRut::IsEmpty() const {
  return Text() == kEmptyRut;
}

std::string CRut::Display() const {
  std::string_view digits = Text().substr(0, kRutDigits);
  while (digits.size() > 1 && digits.front() == '0')
    digits.remove_prefix(1);
  std::string out;
  out.reserve(kRutTextLength + kRutDigits / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  out += kDash;
  out += m_text[kRutDigits + 1];
  return out;
}

std::string NormalizaRut(std::string_view text) {
  text = CText(text);
  std::size_t start = 0;
  while (start < text.size() && text[start] == '0')
    ++start;
  text.remove_prefix(start);
  char out[kRutStorageSize];
  if (text.empty()) {
    WriteRut(out, {}, '0');
    return std::string(out, kRutTextLength);
  }
  std::size_t run = 0;
  while (run < text.size() && IsDigit(text[run]))
    ++run;
  std::string_view number = text.substr(0, run);
  char check;
  if (run == text.size()) {
    check = number.back();  // run is not empty here: the text is
    number.remove_suffix(1);
  } else if (text[run] == kDash) {
    check = run + 1 < text.size() ? text[run + 1] : kBlank;
  } else {
    check = text[run];
  }
  WriteRut(out, number.substr(0, std::min(number.size(), kRutDigits)), check);
  return std::string(out, kRutTextLength);
}

std::string NormalizaRut(const char* text) {
  return NormalizaRut(CText(text));
}

char DigitoVerificador(std::string_view digits, std::size_t n) {
  digits = CText(digits);
  if (n == 0 || n > digits.size()) n = digits.size();
  // Weights 2, 3, ..., 7, 2, 3, ... from the rightmost digit; the sum is kept modulo 11.
  unsigned sum = 0;
  unsigned weight = 2;
  for (std::size_t i = n; i-- > 0;) {
    const unsigned value = IsDigit(digits[i]) ? static_cast<unsigned>(digits[i] - '0') : 0;
    sum = (sum + weight * value) % 11;
    weight = weight == 7 ? 2 : weight + 1;
  }
  static constexpr char kChecks[] = "123456789K0";
  return kChecks[10 - sum];
}

char DigitoVerificador(const char* digits, std::size_t n) {
  return DigitoVerificador(CText(digits), n);
}

bool RutInvalido(std::string_view number, char check) {
  number = CText(number);
  if (DecimalValue(number) == 0) return true;
  if (check == 'k') check = 'K';
  return DigitoVerificador(number) != check;
}

bool RutInvalido(const char* number, char check) {
  return RutInvalido(CText(number), check);
}
