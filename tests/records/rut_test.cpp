/*
 * Tests the RUT helpers: CRut through Set and SetParts, Display, NormalizaRut, DigitoVerificador
 * and RutInvalido. Every stored text is kRutTextLength bytes: kRutDigits zero-padded digits, "-",
 * then one check byte, which is the shape ExpectWellFormed checks.
 * AnyShortInputGivesWellFormedText runs that check over all 65536 two-byte inputs. Each
 * parameterized suite names its rows through RowName, and PrintTo prints only the row name.
 */
#include "rut.h"

#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Turns a row's name into the std::string the name generator must return.
std::string RowName(const char* name) {
  return name;
}

// A RUT text is always ten digits, "-" and one non-zero check byte.
void ExpectWellFormed(std::string_view text) {
  // An ASSERT failing here leaves only this helper. The caller checks HasFatalFailure itself.
  ASSERT_EQ(text.size(), kRutTextLength);
  for (std::size_t i = 0; i < kRutDigits; ++i) {
    EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << "position " << i;
  }
  EXPECT_EQ(text[kRutDigits], '-');
  // The check byte is never zero; a zero check is stored as a blank, as the SetParts rows show.
  EXPECT_NE(text[kRutDigits + 1], '\0');
}

// --- CRut::Set ---

struct SetCase {
  const char* name;
  std::string text;
  std::string rut;
};

// Names the row in test listings.
void PrintTo(const SetCase& row, std::ostream* os) {
  *os << row.name;
}

class RutSetTest : public testing::TestWithParam<SetCase> {};

TEST_P(RutSetTest, Stores) {
  CRut rut;
  rut.Set(GetParam().text);
  EXPECT_EQ(rut.Text(), GetParam().rut);
  // strlen matching the length proves there is no zero byte inside the text.
  EXPECT_EQ(std::strlen(rut.c_str()), kRutTextLength);
}

// The rows fit this reading. The last byte is the check, upper-cased if k, and an ending "-" gives
// a blank. The number is the leading digits before it, padded or cut to ten. For example,
// "12.345.678-5" stops at ".", giving "0000000012-5". A zero byte ends the text, so "123\0-45"
// reads as "123".
const SetCase kSetCases[] = {
    {"dash_form", "12345678-5", "0012345678-5"},
    {"without_dash", "123456785", "0012345678-5"},
    {"leading_zeros", "0012345678-5", "0012345678-5"},
    {"lowercase_k_becomes_upper", "12345678-k", "0012345678-K"},
    {"points_end_the_number", "12.345.678-5", "0000000012-5"},
    {"ending_dash_gives_blank_check", "12345678-", "0012345678- "},
    {"empty_text", "", "0000000000-0"},
    {"check_only", "5", "0000000000-5"},
    {"dash_only", "-", "0000000000- "},
    {"zeros_only", "0000", "0000000000-0"},
    {"only_one_dash_dropped", "1--5", "0000000001-5"},
    {"eleven_digits_keep_first_ten", "12345678901-2", "1234567890-2"},
    {"thousand_digits_keep_first_ten", std::string(1000, '7') + "-5", "7777777777-5"},
    {"unverified_check_is_kept", "12345678-4", "0012345678-4"},
    {"non_ascii_check_is_kept", "\xE9\xF1", "0000000000-\xF1"},
    {"text_ends_at_zero_byte", "123\0-45"s, "0000000012-3"},
    {"zero_byte_first_is_empty",
     "\0"
     "12345678-5"s,
     "0000000000-0"},
};

// Rows are named through RowName.
INSTANTIATE_TEST_SUITE_P(records, RutSetTest, testing::ValuesIn(kSetCases),
                         [](const auto& row) { return RowName(row.param.name); });

TEST(recordsRut, NewRutIsEmpty) {
  const CRut rut;
  // A new CRut already holds the empty text.
  EXPECT_EQ(rut.Text(), kEmptyRut);
  EXPECT_TRUE(rut.IsEmpty());
}

// A null pointer resets to the empty text in both setters, erasing the value set just before.
TEST(recordsRut, NullTextGivesEmptyRut) {
  CRut rut;
  rut.Set("12345678-5");
  rut.Set(static_cast<const char*>(nullptr));
  EXPECT_TRUE(rut.IsEmpty());
  rut.SetParts("12345678", '5');
  rut.SetParts(static_cast<const char*>(nullptr), '5');
  EXPECT_TRUE(rut.IsEmpty());
}

// IsEmpty accepts only the exact empty text. "0-0" normalizes to it, but "0-1" and a blank check
// do not.
TEST(recordsRut, IsEmptyOnlyForTheEmptyText) {
  CRut rut;
  rut.Set("0-0");
  EXPECT_TRUE(rut.IsEmpty());
  rut.Set("0-1");
  EXPECT_FALSE(rut.IsEmpty());
  rut.SetParts("0", '\0');  // "0000000000- "
  EXPECT_FALSE(rut.IsEmpty());
  rut.Set("12345678-5");
  EXPECT_FALSE(rut.IsEmpty());
}

// Copy construction and assignment take the text. A later Set on the source leaves both copies
// unchanged.
TEST(recordsRut, CopyHoldsTheSameTextAndStaysIndependent) {
  CRut a;
  a.Set("12345678-k");
  CRut b(a);
  EXPECT_EQ(b.Text(), "0012345678-K");
  CRut c;
  c = a;
  EXPECT_EQ(c, a);
  a.Set("6-k");
  EXPECT_EQ(b.Text(), "0012345678-K");
  EXPECT_EQ(c.Text(), "0012345678-K");
}

// Every one- and two-byte input leaves a well-formed 12-character text.
TEST(recordsRut, AnyShortInputGivesWellFormedText) {
  // One CRut is reused for every input, so state left over from one input would show in the next.
  CRut rut;
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string text{static_cast<char>(first), static_cast<char>(second)};
      rut.Set(text);
      ExpectWellFormed(rut.Text());
      // The same two bytes serve as the number, and the second byte also serves as the check.
      rut.SetParts(text, static_cast<char>(second));
      ExpectWellFormed(rut.Text());
      ExpectWellFormed(NormalizaRut(text));
      // FAIL returns from the test, so the loop stops at the first bad input and names its bytes.
      if (HasFatalFailure() || HasNonfatalFailure()) {
        FAIL() << "input bytes " << first << ", " << second;
      }
    }
  }
}

// --- CRut::SetParts ---

struct SetPartsCase {
  const char* name;
  std::string number;
  char check;
  std::string rut;
};

// Names the row in test listings.
void PrintTo(const SetPartsCase& row, std::ostream* os) {
  *os << row.name;
}

class RutSetPartsTest : public testing::TestWithParam<SetPartsCase> {};

TEST_P(RutSetPartsTest, Stores) {
  CRut rut;
  rut.SetParts(GetParam().number, GetParam().check);
  EXPECT_EQ(rut.Text(), GetParam().rut);
}

// SetParts reads the number's leading digits, drops leading zeros and pads to ten. An empty number
// ignores the check, while "0" and "abc" keep it. A zero check becomes a blank, and k becomes K.
const SetPartsCase kSetPartsCases[] = {
    {"leading_zero_dropped", "012345678", '5', "0012345678-5"},
    {"empty_number_ignores_check", "", '7', "0000000000-0"},
    {"lowercase_k_becomes_upper", "6", 'k', "0000000006-K"},
    {"zero_check_becomes_blank", "6", '\0', "0000000006- "},
    {"other_check_stored_as_is", "6", '?', "0000000006-?"},
    {"number_zero_keeps_check", "0", '5', "0000000000-5"},
    {"number_without_digits", "abc", '5', "0000000000-5"},
    {"digits_stop_at_point", "12.345", '5', "0000000012-5"},
    {"eleven_digits_keep_first_ten", "12345678901", '2', "1234567890-2"},
    {"thousand_digits_keep_first_ten", std::string(1000, '3'), '1', "3333333333-1"},
    {"non_ascii_check_stored", "1", '\xD1', "0000000001-\xD1"},
};

INSTANTIATE_TEST_SUITE_P(records, RutSetPartsTest, testing::ValuesIn(kSetPartsCases),
                         [](const auto& row) { return RowName(row.param.name); });

// --- CRut::Display ---

struct DisplayCase {
  const char* name;
  // The text goes through Set first, so the Display rows start from the stored form.
  std::string text;  // given to CRut::Set
  std::string display;
};

// Names the row in test listings.
void PrintTo(const DisplayCase& row, std::ostream* os) {
  *os << row.name;
}

class RutDisplayTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(RutDisplayTest, Formats) {
  CRut rut;
  rut.Set(GetParam().text);
  EXPECT_EQ(rut.Display(), GetParam().display);
}

const DisplayCase kDisplayCases[] = {
    {"eight_digits", "0012345678-5", "12.345.678-5"},
    {"one_digit", "0000000005-1", "5-1"},
    {"empty_rut", "", "0-0"},
    {"three_digits_no_point", "123-4", "123-4"},
    {"four_digits_one_point", "1234-4", "1.234-4"},
    {"ten_digits", "1234567890-K", "1.234.567.890-K"},
    {"blank_check", "12345678-", "12.345.678- "},
};

INSTANTIATE_TEST_SUITE_P(records, RutDisplayTest, testing::ValuesIn(kDisplayCases),
                         [](const auto& row) { return RowName(row.param.name); });

// Each Display result is its own string, so the first value is still intact after the second call.
TEST(recordsRut, DisplayResultsAreIndependent) {
  CRut a;
  CRut b;
  a.Set("12345678-5");
  b.Set("6-K");
  const std::string first = a.Display();
  const std::string second = b.Display();
  EXPECT_EQ(first, "12.345.678-5");
  EXPECT_EQ(second, "6-K");
}

// --- NormalizaRut ---

struct NormalizaCase {
  const char* name;
  std::string text;
  std::string rut;
};

// Names the row in test listings.
void PrintTo(const NormalizaCase& row, std::ostream* os) {
  *os << row.name;
}

class NormalizaRutTest : public testing::TestWithParam<NormalizaCase> {};

TEST_P(NormalizaRutTest, Gives) {
  EXPECT_EQ(NormalizaRut(GetParam().text), GetParam().rut);
}

// Unlike Set, NormalizaRut leaves case alone. The check is the byte right after the leading
// digits, whatever it is, or the last digit when digits run to the end. For example, "0012.345"
// gives "0000000012-.".
const NormalizaCase kNormalizaCases[] = {
    {"digits_only_last_is_check", "123456785", "0012345678-5"},
    {"letter_after_digits_is_check", "12345678K", "0012345678-K"},
    {"zeros_only", "000", "0000000000-0"},
    {"empty_text", "", "0000000000-0"},
    {"dash_form", "0012345678-5", "0012345678-5"},
    {"no_case_change", "12345678-k", "0012345678-k"},
    {"ending_dash_gives_blank_check", "12345678-", "0012345678- "},
    {"blank_after_digits_is_check", "12345678 ", "0012345678- "},
    {"single_digit_is_check", "5", "0000000000-5"},
    {"letter_only_is_check", "K", "0000000000-K"},
    {"point_after_digits_is_check", "0012.345", "0000000012-."},
    {"dash_then_check_without_number", "00-5", "0000000000-5"},
    {"twelve_digits_keep_first_ten", "123456789012", "1234567890-2"},
    {"thousand_digits_keep_first_ten", std::string(1000, '4') + "-9", "4444444444-9"},
    {"thousand_digits_run_to_end", std::string(1000, '4'), "4444444444-4"},
    {"non_ascii_is_check", "\xFF", "0000000000-\xFF"},
    {"text_ends_at_zero_byte", "123\0-9"s, "0000000012-3"},
};

INSTANTIATE_TEST_SUITE_P(records, NormalizaRutTest, testing::ValuesIn(kNormalizaCases),
                         [](const auto& row) { return RowName(row.param.name); });

// A null pointer gives the all-zero text.
TEST(recordsRut, NormalizaRutOfNullIsEmpty) {
  EXPECT_EQ(NormalizaRut(static_cast<const char*>(nullptr)), "0000000000-0");
}

// --- DigitoVerificador ---

struct DigitoCase {
  const char* name;
  std::string digits;
  // 0 takes the whole text. Otherwise only the first n bytes are used, or the whole text when n is
  // larger.
  std::size_t n;
  char check;
};

// Names the row in test listings.
void PrintTo(const DigitoCase& row, std::ostream* os) {
  *os << row.name;
}

class DigitoVerificadorTest : public testing::TestWithParam<DigitoCase> {};

TEST_P(DigitoVerificadorTest, Computes) {
  EXPECT_EQ(DigitoVerificador(GetParam().digits, GetParam().n), GetParam().check);
}

// The expected values fit weights 2 to 7 from the right, repeating, and 11 minus the remainder
// modulo 11, where 11 gives "0" and 10 gives "K". For "12345678" the sum is 16+21+24+25+24+21+4+3
// = 138; 138 mod 11 = 6, and 11 − 6 = 5 gives "5". For "6", 12 mod 11 = 1 gives "K". Non-digit and
// negative bytes count as zero, and a zero byte ends the text.
const DigitoCase kDigitoCases[] = {
    {"eight_digits", "12345678", 0, '5'},
    {"remainder_one_gives_k", "6", 0, 'K'},
    {"remainder_zero_gives_zero", "14", 0, '0'},
    {"remainder_two_gives_nine", "1", 0, '9'},
    {"weights_wrap_after_seven", "1000000", 0, '9'},
    {"padded_number_same_check", "0012345678", 0, '5'},
    {"thousand_leading_zeros_same_check", std::string(1000, '0') + "12345678", 0, '5'},
    {"n_takes_leading_part", "123456789", 8, '5'},
    {"n_beyond_text_takes_whole_text", "12345678", 50, '5'},
    {"empty_text", "", 0, '0'},
    {"non_digit_counts_as_zero", "1.", 0, DigitoVerificador("10")},
    {"negative_bytes_count_as_zero",
     "\xFF\x80"
     "6",
     0, 'K'},
    {"text_ends_at_zero_byte",
     "6\0"
     "99"s,
     3, 'K'},
};

// Rows are named through RowName.
INSTANTIATE_TEST_SUITE_P(records, DigitoVerificadorTest, testing::ValuesIn(kDigitoCases),
                         [](const auto& row) { return RowName(row.param.name); });

TEST(recordsRut, DigitoVerificadorOfLongRunsStaysInRange) {
  const std::string kChecks = "0123456789K";
  for (char digit = '0'; digit <= '9'; ++digit) {
    // 100000 equal digits keep the result among "0"–"9" and "K" for every digit.
    const char check = DigitoVerificador(std::string(100000, digit));
    EXPECT_NE(kChecks.find(check), std::string::npos) << digit;
  }
  // A null pointer gives "0", the same as empty text.
  EXPECT_EQ(DigitoVerificador(static_cast<const char*>(nullptr)), '0');
}

// --- RutInvalido ---

struct InvalidoCase {
  const char* name;
  std::string number;
  char check;
  bool invalid;
};

// Names the row in test listings.
void PrintTo(const InvalidoCase& row, std::ostream* os) {
  *os << row.name;
}

class RutInvalidoTest : public testing::TestWithParam<InvalidoCase> {};

TEST_P(RutInvalidoTest, Judges) {
  EXPECT_EQ(RutInvalido(GetParam().number, GetParam().check), GetParam().invalid);
}

// A number that reads as zero is invalid even with a matching "0", whether it is empty, all zeros
// or garbage. k matches without case, and a zero check never matches. The 2^32 row catches a
// reader that wraps to zero.
const InvalidoCase kInvalidoCases[] = {
    {"matching_check", "12345678", '5', false},
    {"wrong_check", "12345678", '4', true},
    {"number_zero", "0", '0', true},
    {"lowercase_k_matches", "6", 'k', false},
    {"uppercase_k_matches", "6", 'K', false},
    {"empty_number", "", '0', true},
    {"zeros_only", "00000", '0', true},
    {"garbage_reads_as_zero", "abc", '0', true},
    {"zero_check_never_matches", "6", '\0', true},
    {"leading_zeros_valid", "0012345678", '5', false},
    {"long_digit_run_is_not_zero", std::string(1000, '0') + "12345678", '5', false},
    {"two_to_the_32_is_not_zero", "4294967296", DigitoVerificador("4294967296"), false},
};

INSTANTIATE_TEST_SUITE_P(records, RutInvalidoTest, testing::ValuesIn(kInvalidoCases),
                         [](const auto& row) { return RowName(row.param.name); });

TEST(recordsRut, RutInvalidoOfNullIsInvalid) {
  // A null number counts as invalid.
  EXPECT_TRUE(RutInvalido(static_cast<const char*>(nullptr), '0'));
}

}  // namespace
