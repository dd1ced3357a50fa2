// The session requests dedalctl builds from words and files, and the station-state record it
// reads back.

#include "session_builders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "protocol_client.h"
#include "session_replies.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

Bytes B(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// used, when given, receives how many words the request took, so a caller can see where the next
// request starts.
std::optional<Bytes> Build(std::vector<std::string> words, std::size_t* used = nullptr) {
  std::size_t consumed = 0;
  std::string error;
  auto out = dedalctl::BuildRequest(words, consumed, error);
  if (used) *used = consumed;
  return out;
}

TEST(SessionBuilders, CheckBeepLogoutAndUpdInfo) {
  struct Row {
    std::vector<std::string> words;
    std::string payload;
    std::size_t used;
  };
  // check takes an optional word for one byte: keep gives ' ', drop gives 'x' and 0x00 gives a
  // zero byte. logout is not taken as its argument. For beep, "48" becomes the byte '0' (48)
  // followed by three zero bytes, and "+" is left alone. updinfo decodes the \x01 escape and ends
  // the text with a 0 byte.
  const Row rows[] = {
      {{"check"}, "10", 1},
      {{"check", "keep"}, "10 ", 2},
      {{"check", "drop"}, "10x", 2},
      {{"check", "0x00"}, "10\0"s, 2},
      {{"check", "logout"}, "10", 1},  // the next word is the next request
      {{"beep"}, "14\0\0\0\0"s, 1},
      {{"beep", "48"}, "140\0\0\0"s, 2},
      {{"beep", "+"}, "14\0\0\0\0"s, 1},
      {{"logout"}, "12", 1},
      {{"updinfo", "7", "srv\\x01"}, "18\x07srv\x01\0"s, 3},
  };
  for (const Row& row : rows) {
    std::size_t used = 0;
    auto got = Build(row.words, &used);
    ASSERT_TRUE(got) << row.words[0];
    EXPECT_EQ(*got, B(row.payload)) << row.words.size();
    EXPECT_EQ(used, row.used);
  }
  // 300 does not fit in a byte, and updinfo without its text is refused.
  EXPECT_FALSE(Build({"updinfo", "300", "x"}));
  EXPECT_FALSE(Build({"updinfo", "1"}));
}

TEST(SessionBuilders, LoginFromAFileAndWordsWithEscapes) {
  const std::string file = ::testing::TempDir() + "dedalctl_login_fields.txt";
  // The file mixes a comment line, a CRLF line ending and a \n escape inside a value, and all
  // three must be handled.
  std::ofstream(file)
      << "# operator\nidServ=srv1\r\nRutOper=12345678-5\nParams=TipoRut=1\\nidRut=DNI\n"
         "G=1\n";
  std::size_t used = 0;
  // used is 4: login, the file and two words. check is left for the next request.
  auto got = Build({"login", "@" + file, "Pais=CL", "L=2", "check"}, &used);
  ASSERT_TRUE(got);
  EXPECT_EQ(used, 4u);
  // The fields go in a fixed order, each text ending in 0 and each unset text left empty: idServ,
  // Pais, an empty field, RutOper, four empty fields, Params with \n decoded, and an empty field.
  // The two bytes G = 1 and L = 2 come last.
  EXPECT_EQ(*got, B("11srv1\0CL\0\0"s + "12345678-5\0\0\0\0\0"s + "TipoRut=1\nidRut=DNI\0"s +
                    "\0\x01\x02"s));
  // Login refuses an unknown field, a G beyond one byte, a \x escape with one hex digit, and a
  // file that does not exist.
  EXPECT_FALSE(Build({"login", "Nope=1"}));
  EXPECT_FALSE(Build({"login", "G=256"}));
  EXPECT_FALSE(Build({"login", "Pais=\\x4"}));
  EXPECT_FALSE(Build({"login", "@" + file + ".missing"}));
}

TEST(SessionReplies, StationStateNeedsEveryFieldAndNothingMore) {
  std::string record =
      "13\x01\0\0\0\x01\x0e"s + std::string(14, '\0') + "\x04\x05\x01\x00\x01\x00"s;
  auto s = dedalctl::DecodeStationState(B(record));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->NroSesion, 1);
  EXPECT_EQ(s->EstadoCliente, 5);
  EXPECT_EQ(s->L, 1);
  // A record one byte short or one byte long is refused, so the decoder accepts only the exact
  // length.
  EXPECT_FALSE(dedalctl::DecodeStationState(B(record.substr(0, record.size() - 1))));
  EXPECT_FALSE(dedalctl::DecodeStationState(B(record + "x")));
  EXPECT_FALSE(dedalctl::DecodeStationState(B(record.substr(0, 12))));  // a text without its end
  // The 32-bit word after "11" is read as signed, so 0xFFFFFFFF comes back as -1; "11" with no
  // word is refused.
  EXPECT_EQ(dedalctl::AckSession(B("11\xff\xff\xff\xff"s)), -1);
  EXPECT_FALSE(dedalctl::AckSession(B("11")));
}

}  // namespace
