/*
 * Table-driven checks that DecimalValue reads text like atoi but clamps instead of wrapping.
 * Blanks and one sign come first, digits run to the first non-digit, no digits gives 0, and values
 * beyond the int range give INT_MAX or INT_MIN.
 */
#include "decimal.h"

#include <climits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

struct DecimalCase {
  const char* name;
  std::string text;
  int value;
};

// Names the row in test listings.
void PrintTo(const DecimalCase& row, std::ostream* os) {
  *os << row.name;
}

class DecimalValueTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalValueTest, ReadsLikeAtoi) {
  EXPECT_EQ(DecimalValue(GetParam().text), GetParam().value);
}

// 4294967296 is 2^32, so a reader that wrapped modulo 2^32 would return 0 for it. The
// thousand-zero row shows that leading zeros do not count toward overflow.
const DecimalCase kDecimalCases[] = {
    {"empty_is_zero", "", 0},
    {"garbage_is_zero", "abc", 0},
    {"sign_alone_is_zero", "-", 0},
    {"leading_blanks_and_plus", " \t\n+12", 12},
    {"negative", "-37", -37},
    {"stops_at_first_non_digit", "12abc3", 12},
    {"blank_between_sign_and_digits_is_zero", "- 5", 0},
    {"int_max", "2147483647", INT_MAX},
    {"int_min", "-2147483648", INT_MIN},
    {"above_int_max_saturates", "2147483648", INT_MAX},
    {"below_int_min_saturates", "-2147483649", INT_MIN},
    {"multiple_of_two_to_32_is_not_zero", "4294967296", INT_MAX},
    {"thousand_digit_run_saturates", std::string(1000, '9'), INT_MAX},
    {"thousand_zeros_then_seven", std::string(1000, '0') + "7", 7},
};

// Rows are named from their name field, which must be unique and a valid test name.
INSTANTIATE_TEST_SUITE_P(records, DecimalValueTest, testing::ValuesIn(kDecimalCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
