// The person-loading and authenticate requests dedalctl builds, and the identification result
// read for people (every cut of a match result reported as malformed).

#include "identify_requests.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "identification_reply.h"

namespace {

using dedalctl::Bytes;

// Copies every character, embedded zeros included, since the strings are built with explicit
// lengths.
Bytes Of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

class IdentifyRequestsTest : public ::testing::Test {
 protected:
  // Writes the bytes to a file in the test temp directory, named by process and name, and records
  // the path for removal in TearDown.
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path =
        ::testing::TempDir() + "/dedalctl_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    files.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const auto& f : files)
      std::remove(f.c_str());
  }
  std::vector<std::string> files;
};

TEST_F(IdentifyRequestsTest, AddRutCarriesThePersonAndEveryRecordUpToAPlus) {
  std::size_t used = 0;
  std::string error;
  auto payload = dedalctl::BuildAddRut(
      {"addrut", "c", "1-9", File("datos", "dd"), "-2", File("t", "TTT"), "-", "+", "beep"}, used,
      error);
  ASSERT_TRUE(payload) << error;
  // The arguments before the '+' are consumed and counted in used, the '+' not among them, so
  // "beep" is left over.
  EXPECT_EQ(used, 7u);
  // The expected bytes contain zeros, so the string is built with its length, 4 + 4 + 6 + 1 + 1 +
  // 7 + 4 = 27.
  const std::string want(
      "07c\0"
      "1-9\0"
      "\x02\0\0\0"
      "dd"
      "\x01"
      "\xFE"
      "\x03\0\0\0"
      "TTT"
      "\0\0\0\0",
      4 + 4 + 6 + 1 + 1 + 7 + 4);
  EXPECT_EQ(*payload, Of(want));
}

TEST_F(IdentifyRequestsTest, AddRutRefusesRecordsNotInThreesAndFingersOutOfRange) {
  std::size_t used = 0;
  std::string error;
  // Each call must fail, including a finger value of 128, a file that cannot be read, and a person
  // with no records.
  EXPECT_FALSE(dedalctl::BuildAddRut({"addrut", "c", "1-9", "-", "1", "-"}, used, error));
  EXPECT_FALSE(dedalctl::BuildAddRut({"addrut", "c", "1-9", "-", "128", "-", "-"}, used, error));
  EXPECT_FALSE(dedalctl::BuildAddRut({"addrut", "c", "1-9", "/no/such/file"}, used, error));
  EXPECT_FALSE(dedalctl::BuildAddRut({"addrut", "c", "1-9"}, used, error));
}

TEST_F(IdentifyRequestsTest, AuthenticateCarriesSizesLevelFlagAndClass) {
  std::size_t used = 0;
  std::string error;
  auto payload =
      dedalctl::BuildAuthenticate({"authenticate", "clase", "0.5", "192", "208", "1"}, used, error);
  ASSERT_TRUE(payload) << error;
  EXPECT_EQ(used, 6u);
  // The sizes appear as zero-padded decimal text. They are followed by the level as the
  // little-endian bits of the double, then the flag byte, then the zero-terminated class.
  Bytes want = Of("080000019200000208");
  const auto bits = std::bit_cast<std::uint64_t>(0.5);
  for (int i = 0; i < 8; ++i)
    want.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  want.push_back(1);
  for (char ch : std::string("clase"))
    want.push_back(static_cast<std::uint8_t>(ch));
  want.push_back(0);
  EXPECT_EQ(*payload, want);
  // A level that is not a number is refused.
  EXPECT_FALSE(dedalctl::BuildAuthenticate({"authenticate", "c", "x", "1", "1"}, used, error));
}

TEST(DescribeIdentification, MatchNoMatchAndEveryCut) {
  // A 17-byte no-match result, whose expected text reports the verify count 3.
  const std::string noMatch("11\0\0\0\0\0\0\0\0\0 \x03\0\0\0\0", 17);
  EXPECT_EQ(dedalctl::DescribeIdentification(Of(noMatch)), "11 no match, nVerify=3");
  std::string match("11\x02", 3);
  const auto bits = std::bit_cast<std::uint64_t>(0.25);
  for (int i = 0; i < 8; ++i)
    match.push_back(static_cast<char>(bits >> (8 * i)));
  match += std::string(
      "*\x02\0\0\0"
      "0012345678-5\0"
      "\x02\0\0\0"
      "dd"
      "\xFD"
      "\x01\0\0\0"
      "i",
      5 + 13 + 6 + 1 + 5);
  EXPECT_EQ(dedalctl::DescribeIdentification(Of(match)),
            "11 match quality 2 score 0.25 '*' nVerify=2 rut=0012345678-5 datos=2:'dd' dedo=-3 "
            "info=1:'i'");
  // Every prefix from the 17-byte no-match length up to one byte short of the full result must be
  // reported as malformed, and so must the result with one extra trailing byte.
  for (std::size_t n = 17; n < match.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_NE(dedalctl::DescribeIdentification(Of(match.substr(0, n))).find("malformed"),
              std::string::npos);
  }
  EXPECT_NE(dedalctl::DescribeIdentification(Of(match + "x")).find("malformed"), std::string::npos);
}

}  // namespace
