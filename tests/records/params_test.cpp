/*
 * Tests GetParam, which finds a key's value in line-based parameter text, and ApplyTipoRut, which
 * copies TipoRut and idRut from such text into a CEstacion. The GetParam rows fix the rules: keys
 * compare with ASCII case ignored, and bytes above 127 are not folded. Lines end at CR, LF or
 * both, a key without "=" has an empty value, the first match wins, and the text stops at a zero
 * byte. ApplyTipoRutTest starts from a record holding stale values, so each row shows what gets
 * replaced.
 */
#include "params.h"

#include <climits>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "estacion.h"

namespace {

using namespace std::string_literals;

// --- GetParam ---

struct GetParamCase {
  const char* name;
  std::string params;
  std::string key;
  std::optional<std::string> value;
};

// Names the row in test listings.
void PrintTo(const GetParamCase& row, std::ostream* os) {
  *os << row.name;
}

class GetParamTest : public testing::TestWithParam<GetParamCase> {};

TEST_P(GetParamTest, Finds) {
  EXPECT_EQ(::GetParam(GetParam().params, GetParam().key), GetParam().value);
}

// A wanted key of 100 bytes or more is never found, even when it matches exactly, while 99 still
// works. A long key on a line is skipped without hiding the lines after it.
const std::string kKey99(99, 'k');
const std::string kKey100(100, 'k');
const std::string kKey1000(1000, 'k');

// "\n\r" counts as two line ends with an empty line between. Only the first "=" splits a line, so
// "a=x=y" gives "x=y".
const GetParamCase kGetParamCases[] = {
    {"value_of_second_line", "a=1\nTipoRut=2\n", "TipoRut", "2"},
    {"key_case_ignored", "tiporut=1", "TipoRut", "1"},
    {"wanted_key_case_ignored", "TIPORUT=1", "tipoRut", "1"},
    {"key_alone_has_empty_value", "TipoRut", "TipoRut", ""},
    {"key_alone_before_newline", "TipoRut\nidRut=X", "TipoRut", ""},
    {"empty_value", "a=\nb=2", "a", ""},
    {"missing_key", "a=1\nb=2\n", "c", std::nullopt},
    {"longer_line_key_differs", "TipoRutX=1", "TipoRut", std::nullopt},
    {"shorter_line_key_differs", "Tipo=1", "TipoRut", std::nullopt},
    {"blank_before_key_differs", " a=1", "a", std::nullopt},
    {"value_is_not_a_key", "x=a\n", "a", std::nullopt},
    {"value_keeps_later_equals", "a=x=y", "a", "x=y"},
    {"first_match_wins", "a=1\nA=2", "a", "1"},
    {"cr_lf_lines", "a=1\r\nb=2\r\nc=3\r\n", "b", "2"},
    {"cr_lines", "a=1\rb=2\rc=3", "b", "2"},
    {"lf_cr_leaves_empty_line", "a=1\n\rb=2", "b", "2"},
    {"blank_lines_skipped", "\n\n\r\r\na=1", "a", "1"},
    {"no_final_newline", "a=1\nb=22", "b", "22"},
    {"value_ends_at_cr", "a=1\r", "a", "1"},
    {"empty_params", "", "a", std::nullopt},
    {"key_of_99_found", kKey99 + "=ok", kKey99, "ok"},
    {"key_of_100_never_found", kKey100 + "=ok", kKey100, std::nullopt},
    {"key_of_1000_never_found", kKey1000 + "=ok", kKey1000, std::nullopt},
    {"long_line_key_skipped", kKey1000 + "=x\na=1", "a", "1"},
    {"long_value", "a=" + std::string(100000, 'v'), "a", std::string(100000, 'v')},
    {"non_ascii_key_matches_itself", "\xC9=1", "\xC9", "1"},
    {"non_ascii_case_not_folded", "\xC9=1", "\xE9", std::nullopt},
    {"non_ascii_value", "a=\xF1\xFF", "a", "\xF1\xFF"},
    {"params_end_at_zero_byte", "a=1\0\nb=2"s, "b", std::nullopt},
    {"value_ends_at_zero_byte",
     "a=1\0"
     "2"s,
     "a", "1"},
};

// Rows are named from their name field.
INSTANTIATE_TEST_SUITE_P(records, GetParamTest, testing::ValuesIn(kGetParamCases),
                         [](const auto& row) { return std::string(row.param.name); });

// --- TipoRut and idRut ---

struct TipoRutCase {
  const char* name;
  std::string params;
  int tipo_rut;
  std::string id_rut;
};

// Names the row in test listings.
void PrintTo(const TipoRutCase& row, std::ostream* os) {
  *os << row.name;
}

class ApplyTipoRutTest : public testing::TestWithParam<TipoRutCase> {
 protected:
  // A record holding values from an earlier parameter text, which every row must replace.
  CEstacion Stale() {
    CEstacion e("DedalSvc", "3.3.0");
    // Both values differ from the constructor's 0 and "RUT", so a row that left them alone would
    // show 5 or "OLD".
    e.TipoRut = 5;
    e.idRut = "OLD";
    return e;
  }
};

TEST_P(ApplyTipoRutTest, Sets) {
  CEstacion e = Stale();
  ApplyTipoRut(GetParam().params, e);
  EXPECT_EQ(e.TipoRut, GetParam().tipo_rut);
  EXPECT_EQ(e.idRut, GetParam().id_rut);
}

// Without a TipoRut line, both fields return to 0 and "RUT", and idRut is ignored. TipoRut is read
// like DecimalValue: " 7x" gives 7 and a huge number gives INT_MAX. An empty idRut value is kept
// as "".
const TipoRutCase kTipoRutCases[] = {
    {"tipo_without_id", "TipoRut=1\n", 1, "RUT"},
    {"id_without_tipo_is_ignored", "idRut=DNI\n", 0, "RUT"},
    {"empty_params", "", 0, "RUT"},
    {"tipo_and_id", "TipoRut=2\nidRut=DNI", 2, "DNI"},
    {"keys_any_case_cr_lf", "tiporut=1\r\nIDRUT=CI\r\n", 1, "CI"},
    {"key_alone_is_zero", "TipoRut\nidRut=DNI", 0, "DNI"},
    {"empty_id_value_kept", "TipoRut=1\nidRut=", 1, ""},
    {"blanks_and_trailing_text", "TipoRut= 7x", 7, "RUT"},
    {"negative", "TipoRut=-3", -3, "RUT"},
    {"garbage_is_zero", "TipoRut=abc", 0, "RUT"},
    {"huge_saturates", "TipoRut=99999999999999999999", INT_MAX, "RUT"},
};

INSTANTIATE_TEST_SUITE_P(records, ApplyTipoRutTest, testing::ValuesIn(kTipoRutCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
