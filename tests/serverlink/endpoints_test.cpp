/*
 * Checks the server-list parser, its failover cursor, the Base64 encoder and the display form of a
 * single server, each against fixed inputs and expected outputs. Parse fills the list that Count,
 * At, Width and Report read back. BeginExchange, Current and Next walk that list, starting from
 * the server that last answered.
 */
#include <gtest/gtest.h>

#include <string>

#include "base64.h"
#include "serv_list.h"

namespace {

TEST(ServList, ParsesCommasSpacesAndDefaultPort) {
  CServList list;
  // Commas and spaces both separate items, and srv2 has no port, so it gets "80".
  list.Parse("srv1:8080, srv2 srv3:81");
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.At(0).Host, "srv1");
  EXPECT_EQ(list.At(0).PortText, "8080");
  EXPECT_EQ(list.At(1).Host, "srv2");
  EXPECT_EQ(list.At(1).PortText, "80");
  EXPECT_EQ(list.At(2).Host, "srv3");
  EXPECT_EQ(list.At(2).PortText, "81");
  EXPECT_EQ(list.Width(), 13u);       // 2 * 4 + 4 + 1, from srv1
  EXPECT_EQ(list.At(0).Address, 0u);  // not resolved
  EXPECT_EQ(list.Report(), "srv1:8080,srv2:80,srv3:81");
}

TEST(ServList, EdgeTexts) {
  struct Case {
    const char* text;
    const char* report;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  a", "a:80"},
      {"a,,b", "a:80,:80,b:80"},  // an empty item is a server with an empty host
      {"a:,b", "a:,b:80"},
      {"a , b", "a:80,:80,b:80"},  // only one comma is skipped after the spaces
      {"h:p1:p2", "h:p1:p2"},      // the port runs to the next comma or space
  };
  for (const Case& c : cases) {
    // A fresh list for each case keeps one case's servers out of the next one's report.
    CServList list;
    list.Parse(c.text);
    EXPECT_EQ(list.Report(), c.report) << c.text;
  }
}

TEST(ServList, CapsHostPortAndCount) {
  CServList list;
  // The host and port are cut to kMaxHost and kMaxPort, and the item still counts as a single
  // server.
  list.Parse(std::string(200, 'h') + ":" + std::string(80, '9'));
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.At(0).Host.size(), CServList::kMaxHost);
  EXPECT_EQ(list.At(0).PortText.size(), CServList::kMaxPort);
  std::string many;
  for (int i = 0; i < 100; ++i)
    many += "s" + std::to_string(i) + ",";
  // Of the 100 items, the count stops at kMaxServers.
  list.Parse(many);
  EXPECT_EQ(list.Count(), CServList::kMaxServers);
}

TEST(ServList, FailoverStopsAtTheStartAndTheNextExchangeKeepsTheServer) {
  CServList list;
  // On an empty list both Current and Next give null rather than a server.
  EXPECT_EQ(list.Current(), nullptr);
  list.BeginExchange();
  EXPECT_EQ(list.Next(), nullptr);
  list.Parse("s0 s1 s2");
  list.BeginExchange();
  EXPECT_EQ(list.Current()->Host, "s0");
  EXPECT_EQ(list.Next()->Host, "s1");  // s0 failed, s1 answered
  list.BeginExchange();                // the next exchange starts with s1
  EXPECT_EQ(list.Current()->Host, "s1");
  EXPECT_EQ(list.Next()->Host, "s2");
  EXPECT_EQ(list.Next()->Host, "s0");
  // CurrentIndex stays where Next last landed, s0 at index 0, not at s1 where the exchange began.
  EXPECT_EQ(list.Next(), nullptr);  // back at s1: all tried, nothing changes
  EXPECT_EQ(list.CurrentIndex(), 0u);
  list.Parse("x");
  EXPECT_EQ(list.CurrentIndex(), 0u);
  list.BeginExchange();
  EXPECT_EQ(list.Next(), nullptr);  // a single server has no other
}

TEST(Base64, Rfc4648VectorsAndProxyCredential) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"u:", "dTo="},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(Base64Encode(in), out) << in;
  // The length-taking constructor keeps the NUL, so bytes ff fe 00 give 6-bit groups 63, 63, 56,
  // 0, which read "//4A".
  EXPECT_EQ(Base64Encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(DisplayName, PortEightyIsLeftOut) {
  EXPECT_EQ(CServ("h", "80").DisplayName(), "h");
  // Only the exact text "80" is dropped, so the test compares text, not port numbers.
  EXPECT_EQ(CServ("h", "080").DisplayName(), "h:080");
  EXPECT_EQ(CServ("h", "8080").DisplayName(), "h:8080");
}

}  // namespace
