/*
 * Checks the request side of CHttp. BeginRequest writes the request line and headers for the
 * direct form or the proxy form. AppendFormat and AppendBytes add the body, and FixLength fills
 * the CONTENT-LENGTH slot. SetTarget retargets a proxy request in place, and SendOffset skips the
 * filler kept for the widest server. MsgLines gives the masked log view, and the last test sends
 * an envelope out and reads one back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "cmensaje/envelope.h"
#include "http.h"
#include "serv_list.h"
#include "trace_capture.h"

namespace {

constexpr std::time_t kNow = 1700000000;  // Tue Nov 14 22:13:20 2023 UTC

class Request : public ::testing::Test {
 protected:
  // Fixing TZ to UTC makes AscTime and the Date header independent of the host's zone.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // Only the bytes from SendOffset on, so the filler is never part of what is sent.
  static std::string Sent(const CHttp& h) {
    const auto b = h.SendBytes();
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  }
  static std::string All(const CHttp& h) { return std::string(h.Text().View()); }
};

TEST_F(Request, AscTimeLayout) {
  EXPECT_EQ(AscTime(kNow), "Tue Nov 14 22:13:20 2023");
  // 1699000000 falls on the 3rd, shown as " 3".
  EXPECT_EQ(AscTime(1699000000), "Fri Nov  3 08:26:40 2023");  // day padded with a space
  EXPECT_EQ(AscTime(0), "Thu Jan  1 00:00:00 1970");
}

// Written by hand from the request tables.
TEST_F(Request, DirectFormByteForByte) {
  // In the direct form the request line ends in a bare LF and Host is localhost. The length is
  // right-aligned in a 10-wide field. The first AppendFormat keeps 1024 bytes, and 1024 + 210
  // gives 1234.
  CServList list;
  list.Parse("srv1:8080");
  CHttp h;
  h.BeginRequest("zentrava3", list, nullptr, kNow);
  h.AppendFormat("%s", std::string(1234, 'b').c_str());  // stops at 1024
  h.AppendFormat("%s", std::string(210, 'b').c_str());
  ASSERT_TRUE(h.FixLength());
  const std::string want =
      "POST /cgi-bin/zentrava3.fcgi HTTP/1.1\n"
      "Host: localhost\r\n"
      "Pragma: no-cache\r\n"
      "Cache-Control: no-cache\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Date: Tue Nov 14 22:13:20 2023\r\n"
      "CONTENT-LENGTH:      1234\r\n\r\n" +
      std::string(1234, 'b');
  EXPECT_EQ(All(h), want);
  EXPECT_EQ(Sent(h), want);
  EXPECT_EQ(h.SendOffset(), 0u);
  EXPECT_EQ(h.BodyLength(), 1234u);
  EXPECT_FALSE(h.SetTarget(list.At(0)));  // nothing to rewrite in the direct form
}

// In the proxy form the request line has an absolute URL, and Host and Proxy-authorization end in
// a bare LF. The '>' filler sits ahead of the request line for the narrower server.
TEST_F(Request, ProxyFormFillerAndTargetRewrite) {
  CServList list;
  list.Parse("a:80, bbbb:8080");
  ASSERT_EQ(list.Width(), 13u);
  CServ proxy("127.0.0.1", "3128");
  proxy.Credential = "dTo=";
  CHttp h;
  h.BeginRequest("dbtest3", list, &proxy, kNow);
  h.AppendFormat("hello");
  ASSERT_TRUE(h.FixLength());
  const std::string rest =
      "Pragma: no-cache\r\n"
      "Cache-Control: no-cache\r\n"
      "Proxy-authorization: Basic dTo=\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Date: Tue Nov 14 22:13:20 2023\r\n"
      "CONTENT-LENGTH:         5\r\n\r\n"
      "hello";
  const std::string forA =
      "POST http://a:80/cgi-bin/dbtest3.fcgi HTTP/1.1\n"
      "Host: a\n" +
      rest;
  const std::string forB =
      "POST http://bbbb:8080/cgi-bin/dbtest3.fcgi HTTP/1.1\n"
      "Host: bbbb\n" +
      rest;
  // Built for the first server: 13 - 5 = 8 filler bytes that are never sent.
  EXPECT_EQ(All(h), ">>>>>>>>" + forA);
  EXPECT_EQ(h.SendOffset(), 8u);
  EXPECT_EQ(Sent(h), forA);

  ASSERT_TRUE(h.SetTarget(list.At(1)));  // 13 - 13 = 0
  EXPECT_EQ(h.SendOffset(), 0u);
  EXPECT_EQ(All(h), forB);
  ASSERT_TRUE(h.SetTarget(list.At(0)));
  EXPECT_EQ(All(h), ">>>>>>>>" + forA);

  // A server wider than the list's M does not fit and changes nothing.
  EXPECT_FALSE(h.SetTarget(CServ("much-longer-host", "80")));
  EXPECT_EQ(All(h), ">>>>>>>>" + forA);
}

TEST_F(Request, ProxyWithoutCredentialHasNoAuthorizationLine) {
  CServList list;
  list.Parse("bbbb:8080");
  CServ proxy("p", "3128");
  CHttp h;
  h.BeginRequest("zentrava3", list, &proxy, kNow);
  ASSERT_TRUE(h.FixLength());
  EXPECT_EQ(All(h),
            "POST http://bbbb:8080/cgi-bin/zentrava3.fcgi HTTP/1.1\n"
            "Host: bbbb\n"
            "Pragma: no-cache\r\n"
            "Cache-Control: no-cache\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Date: Tue Nov 14 22:13:20 2023\r\n"
            "CONTENT-LENGTH:         0\r\n\r\n");
}

// FixLength needs a slot. AddLengthSlot on an empty text writes just the length header and the
// blank line.
TEST_F(Request, LengthSlotForAnEmptyBody) {
  CHttp h;
  EXPECT_FALSE(h.FixLength());  // no slot
  h.AddLengthSlot();
  ASSERT_TRUE(h.FixLength());
  EXPECT_EQ(All(h), "CONTENT-LENGTH:         0\r\n\r\n");
}

// The log starts at SendOffset, drops CRs, masks the credential and cuts each line to 80
// characters, so the 100 x's come out as 80.
TEST_F(Request, LogHidesTheProxyCredentialAndCutsLongLines) {
  CServList list;
  list.Parse("a");
  CServ proxy("p", "3128");
  proxy.Credential = "c2AvgiS5EoKqC0KdnG==";
  CHttp h;
  h.BeginRequest("zentrava3", list, &proxy, kNow);
  h.AppendFormat("%s\nshort", std::string(100, 'x').c_str());
  ASSERT_TRUE(h.FixLength());
  const auto lines = h.MsgLines(h.SendOffset());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "------- begin Http Msg -------");
  EXPECT_EQ(lines[1], "POST http://a:80/cgi-bin/zentrava3.fcgi HTTP/1.1");
  EXPECT_EQ(lines.back(), "------- end Http Msg -------");
  bool masked = false;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("c2VjcmV0"), std::string::npos) << line;
    EXPECT_LE(line.size(), 80u);
    masked = masked || line == "Proxy-authorization: Basic ********";
    EXPECT_NE(line.back(), '\r');
  }
  EXPECT_TRUE(masked);
  EXPECT_EQ(lines[lines.size() - 3], std::string(80, 'x'));
  EXPECT_EQ(lines[lines.size() - 2], "short");

  // Another 2000 bytes make MsgLines give a single line with the total size instead of the text.
  h.AppendFormat("%s", std::string(1000, 'y').c_str());
  h.AppendFormat("%s", std::string(1000, 'y').c_str());
  ASSERT_TRUE(h.FixLength());
  const auto big = h.MsgLines(0);
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0], "-->HttpMsg: n=" + std::to_string(h.Text().Size()));
}

}  // namespace

namespace {

// The request's length header covers the envelope text exactly, and an answer carrying an
// envelope reads back through the receive side.
TEST_F(Request, EnvelopeTravelsInBothDirections) {
  // The payload holds 7 bytes, counted by sizeof payload below.
  const std::string pass = "made-up test passphrase";
  CMsgHeader header;
  header.Kind = 2;
  header.Name = "Check";
  const std::uint8_t payload[] = {'F', 'P', 'R', 0, 'S', 'N', 0};
  auto packed = PackMsg(header, payload, pass);
  ASSERT_TRUE(packed);

  CServList list;
  list.Parse("srv");
  CHttp request;
  request.BeginRequest("zentrava3", list, nullptr, kNow);
  request.AppendBytes(packed->Text.Bytes());
  CHttp echo;
  ASSERT_TRUE(request.FixLength());
  // FixLength sets the body length to the envelope's exact size, and the receive side, fed the
  // sent bytes, gets the same text back.
  EXPECT_EQ(request.BodyLength(), packed->Text.Size());
  const auto sent = request.SendBytes();
  echo.AppendReceived(sent.data(), sent.size());
  ASSERT_TRUE(echo.PageReady());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(echo.Body()), echo.BodyLength()),
            std::string(packed->Text.View()));

  // The answer: the same envelope text behind the response tag.
  std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(packed->Text.Size() + 6) +
      "\r\n\r\n[ZvR3]" + std::string(packed->Text.View());
  CHttp rcv;
  rcv.AppendReceived(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size());
  ASSERT_TRUE(rcv.PageReady());
  std::string code, reason;
  rcv.StatusLine(code, reason);
  CRespuesta resp;
  TraceCapture trace;
  // UnpackMsg logs its decoding steps through LogMsg. The passphrase must never appear in that
  // trace, and the plain result is the rebuilt header plus the 7 payload bytes.
  ASSERT_EQ(UnpackMsg(code, rcv.Body(), rcv.BodyLength(), pass, resp, &LogMsg), UnpackError::kNone);
  const std::string traced = trace.Text();
  for (const char* step :
       {"-->end yDecode: n=", "-->end Decripta: n+24=", "-->end Expande: 2*sData="}) {
    EXPECT_NE(traced.find(step), std::string::npos) << step;
  }
  EXPECT_EQ(traced.find(pass), std::string::npos);
  EXPECT_EQ(resp.Plain().Size(), BuildHeader(header, packed->Stamp).Size() + sizeof payload);
}

}  // namespace
