/*
 * Round-trips text between UTF-8 and code page 1252, and checks the fallbacks for characters
 * outside the page, truncated sequences and undefined bytes.
 */
#include <gtest/gtest.h>

#include "platform/cp1252.h"

namespace platform {
namespace {

TEST(Cp1252, ConvertsBothWays) {
  const std::string utf8 = "Termínelo ñ € “x”";
  const std::string cp = "Term\xEDnelo \xF1 \x80 \x93x\x94";
  EXPECT_EQ(Utf8ToCp1252(utf8), cp);
  EXPECT_EQ(Cp1252ToUtf8(cp), utf8);
  EXPECT_EQ(Utf8ToCp1252("日本"), "??") << "outside the code page";
  EXPECT_EQ(Utf8ToCp1252("\xC3"), "?") << "truncated sequence";
  // A truncated sequence gives one '?' per leftover byte, so two bytes give two.
  EXPECT_EQ(Utf8ToCp1252("a\xE2\x82"), "a??");
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xEF\xBF\xBD") << "undefined byte";
}

}  // namespace
}  // namespace platform
