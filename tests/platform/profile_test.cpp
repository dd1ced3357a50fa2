/*
 * Checks the INI-style profile functions against a temporary file: reading strings and integers
 * with their trimming, case and default rules, writing that replaces or adds one key while keeping
 * every other byte, and refusing names that would break the file's layout. The Profile fixture
 * gives each test one file path, removed before and after the test. Write and Read move raw bytes,
 * so line endings are compared exactly. ProfileInt checks the integer parser on its own.
 */
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/profile.h"

namespace platform {
namespace {

class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name gives two test processes running at once different files.
    path = (std::filesystem::temp_directory_path() /
            ("profile_test_" + std::to_string(::getpid()) + ".ini"))
               .string();
    // Removing first keeps a file left by an interrupted run from reaching
    // MissingFileGivesDefaults.
    std::filesystem::remove(path);
  }
  void TearDown() override { std::filesystem::remove(path); }
  // Binary mode writes "\r\n" as given, so the CRLF tests control the exact bytes on disk.
  void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string Read() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string path;
};

TEST_F(Profile, ReadsWithPrivateProfileRules) {
  // CRLF and LF lines are mixed on purpose. "Port=duplicate" repeats a key inside the first
  // [Sensor], and a second [Sensor] section follows later; the rows below show that both are
  // ignored.
  Write(
      "; comment\r\n"
      "[Sensor]\r\n"
      "  Port = 9003  \r\n"
      "NoLogin=1\r\n"
      "Quoted=\"a b\"\r\n"
      "Empty=\r\n"
      "Bare\r\n"
      "Port=duplicate\r\n"
      "[ webserv ]\n"
      "Base=Pruebas\n"
      "TimeOut=  -12abc\n"
      "Text=x9\n"
      "Big=99999999999\n"
      "[Sensor]\n"
      "Later=1\n");
  // Each row reads with a 256-byte limit, longer than any value here, so only the lookup rules
  // decide the result.
  struct Row {
    const char *section, *key, *def, *expected;
  } rows[] = {
      {"Sensor", "Port", "d", "9003"},      // blanks around names and values dropped
      {"SENSOR", "port", "d", "9003"},      // names without case; the first duplicate key wins
      {"WebServ", "Base", "d", "Pruebas"},  // blanks inside the brackets dropped
      {"Sensor", "Quoted", "d", "a b"},     // matching quotes removed
      {"Sensor", "Empty", "d", ""},         // present but empty is not the default
      {"Sensor", "Bare", "d", ""},          // a line without "=" is a key with no value
      {"Sensor", "Missing", "dflt", "dflt"},
      {"Nowhere", "Port", "dflt", "dflt"},
      {"Sensor", "Later", "dflt", "dflt"},  // only the first section of a name is read
      {"Sensor", "; comment", "dflt", "dflt"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(GetPrivateProfileString(r.section, r.key, r.def, 256, path), r.expected)
        << r.section << "/" << r.key;
  }
  // The size counts the terminating byte: 4 leaves three characters, "Pru". The cut applies to the
  // default as well, so 3 turns "default" into "de".
  EXPECT_EQ(GetPrivateProfileString("WebServ", "Base", "", 4, path), "Pru") << "cut to buffer";
  EXPECT_EQ(GetPrivateProfileString("x", "y", "default", 3, path), "de");
  EXPECT_EQ(GetPrivateProfileInt("Sensor", "NoLogin", 7, path), 1);
  // Leading blanks are skipped and digits stop at the first non-digit, so "  -12abc" gives -12.
  EXPECT_EQ(GetPrivateProfileInt("WebServ", "TimeOut", 30, path), -12);
  // A present value with no digits gives 0, not the default. Only an empty or absent value falls
  // back to it, as the next two lines show.
  EXPECT_EQ(GetPrivateProfileInt("WebServ", "Text", 30, path), 0) << "not a number gives 0";
  EXPECT_EQ(GetPrivateProfileInt("Sensor", "Empty", 30, path), 30);
  EXPECT_EQ(GetPrivateProfileInt("Sensor", "Missing", 30, path), 30);
  // Out-of-range digits saturate at INT_MAX instead of wrapping.
  EXPECT_EQ(GetPrivateProfileInt("WebServ", "Big", 0, path), 2147483647);
}

TEST_F(Profile, MissingFileGivesDefaults) {
  EXPECT_EQ(GetPrivateProfileString("a", "b", "c", 256, path), "c");
  EXPECT_EQ(GetPrivateProfileInt("a", "b", 99, path), 99);
}

TEST_F(Profile, WriteReplacesAddsAndKeepsTheRest) {
  Write("; keep me\n[Login]\nRecordarOper=1\nLastOper=111\n\n[Sensor]\nPort=9002\n");
  // Section and key match without case. The line is replaced in place, with the key spelled as
  // passed ("lastoper").
  ASSERT_TRUE(WritePrivateProfileString("login", "lastoper", "0012345678-5", path));
  EXPECT_EQ(Read(),
            "; keep me\n[Login]\nRecordarOper=1\nlastoper=0012345678-5\n\n[Sensor]\nPort=9002\n");
  // A key missing from an existing section is appended after that section's last line. Here that
  // is the end of the file.
  ASSERT_TRUE(WritePrivateProfileString("Sensor", "NoLogin", "1", path));
  EXPECT_EQ(Read(),
            "; keep me\n[Login]\nRecordarOper=1\nlastoper=0012345678-5\n\n[Sensor]\nPort=9002\n"
            "NoLogin=1\n");
  // An absent section is created. Only reading it back is checked, not its exact layout.
  ASSERT_TRUE(WritePrivateProfileString("New", "Key", "v", path));
  EXPECT_EQ(GetPrivateProfileString("New", "Key", "", 256, path), "v");
  EXPECT_EQ(GetPrivateProfileString("Sensor", "Port", "", 256, path), "9002");
}

TEST_F(Profile, WriteKeepsCrLfAndCreatesTheFile) {
  // With no file present the write creates one, using "\n" endings.
  ASSERT_TRUE(WritePrivateProfileString("Login", "LastOper", "x", path));
  EXPECT_EQ(Read(), "[Login]\nLastOper=x\n");
  Write("[Login]\r\nLastOper=1\r\n");
  // Rewriting a CRLF file keeps "\r\n" on the replaced line.
  ASSERT_TRUE(WritePrivateProfileString("Login", "LastOper", "2", path));
  EXPECT_EQ(Read(), "[Login]\r\nLastOper=2\r\n");
}

TEST_F(Profile, WriteRefusesNamesThatWouldBreakTheFile) {
  EXPECT_FALSE(WritePrivateProfileString("Login", "Last\nOper", "x", path));
  EXPECT_FALSE(WritePrivateProfileString("Login", "LastOper", "x\r\n[Evil]", path));
  EXPECT_FALSE(WritePrivateProfileString("Lo]gin", "k", "x", path));
  EXPECT_FALSE(WritePrivateProfileString("", "k", "x", path));
  // None of the refused writes may create the file.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// ParseIntLikeAtoi clamps at the int limits. The INT_MIN row is written as -2147483647 - 1 because
// 2147483648 alone is not an int literal.
TEST(ProfileInt, ParsesLikeAtoi) {
  struct Row {
    const char* text;
    int value;
  } rows[] = {{"12", 12},
              {"  +7", 7},
              {"-3x", -3},
              {"x3", 0},
              {"", 0},
              {"-", 0},
              {"2147483648", 2147483647},
              {"-2147483648", -2147483647 - 1},
              {"-99999999999", -2147483647 - 1}};
  for (const auto& r : rows)
    EXPECT_EQ(ParseIntLikeAtoi(r.text), r.value) << r.text;
}

}  // namespace
}  // namespace platform
