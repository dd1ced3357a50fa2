#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Every text argument below is read as a C text: it ends at its first zero byte or at the end of
// the view, whichever comes first, and a null pointer is the empty text. Nothing is read past it.
// Any byte value is accepted.

// Width of the number part of a RUT text; longer digit runs keep their first kRutDigits digits.
inline constexpr std::size_t kRutDigits = 10;
// Length of the RUT text: the number, "-" and the check character.
inline constexpr std::size_t kRutTextLength = kRutDigits + 2;
// Bytes a CRut keeps: the text, its zero byte and padding.
inline constexpr std::size_t kRutStorageSize = 16;
// The empty RUT.
inline constexpr std::string_view kEmptyRut = "0000000000-0";

// The RUT of a person or operator in its one stored form: ten digits right-aligned and filled
// with "0", "-", and the check character as the source gave it ("0" to "9", "K", a blank when
// the source gave none, or any other byte; it is not verified here, see RutInvalido).
// Intentionally copyable: a copy holds the same text.
class CRut {
 public:
  // The empty RUT "0000000000-0".
  CRut();

  // From text whose last character is the check character, with an optional "-" before it:
  // "12345678-5", "123456785", "12345678-k" (stored as "K"). A text ending in "-" stores a blank
  // check character. Leading "0"s are skipped and the number is the run of digits that follows,
  // stopping at the first other character ("12.345.678-5" gives "0000000012-5"). The empty text
  // gives the empty RUT.
  void Set(std::string_view text);
  void Set(const char* text);

  // From a number text and a separate check character. An empty number text gives the empty RUT
  // whatever the check character; otherwise the number is read as in Set, "k" becomes "K", a
  // zero character becomes a blank and any other character is stored as it comes.
  void SetParts(std::string_view number, char check);
  void SetParts(const char* number, char check);

  // True when the text is "0000000000-0".
  bool IsEmpty() const;

  // The 12-character text; the view lives as long as this object and until it is next changed.
  std::string_view Text() const { return std::string_view(m_text, kRutTextLength); }
  // The same text with its terminating zero byte.
  const char* c_str() const { return m_text; }

  // Display form: the number without leading zeros (at least one digit), in groups of three
  // separated by ".", then "-" and the check character: "12.345.678-5", "5-1", "0-0".
  std::string Display() const;

  friend bool operator==(const CRut& a, const CRut& b) { return a.Text() == b.Text(); }

 private:
  void Store(std::string_view number, char check);

  // The 12 characters, a zero byte and padding.
  char m_text[kRutStorageSize];
};

// The 12-character RUT text of a free text as the central service sends it, without validation
// or case change: leading "0"s skipped; the following digit run is the number, except that when
// the text ends right after the run its last digit is the check character; after a "-" the check
// character is the next character; any other character after the run is itself the check
// character. A text with nothing after its leading zeros gives "0000000000-0"; a "-" that ends
// the text gives a blank check character.
std::string NormalizaRut(std::string_view text);
std::string NormalizaRut(const char* text);

// The modulo-11 check character ("0" to "9" or "K") of the first n characters of digits; n = 0,
// or an n beyond the text, means the whole text. A character that is not a decimal digit counts
// as the digit 0. Leading zeros do not change the result.
char DigitoVerificador(std::string_view digits, std::size_t n = 0);
char DigitoVerificador(const char* digits, std::size_t n = 0);

// True when the RUT is invalid: the number text reads as 0 (as a decimal integer: leading blanks,
// sign, digits), or its check character differs from check, where "k" counts as "K".
bool RutInvalido(std::string_view number, char check);
bool RutInvalido(const char* number, char check);
