/*
 * Feeds the simulator malformed input, both over the network and directly to its parsers. Broken
 * HTTP heads must draw the matching status code. Bodies that do not decode must still get an
 * encrypted answer carrying the unreadable error. Damaged and cut requests must not stop the
 * server from serving. In memory, DecodeRequest and ParseHttpHead run over thousands of damaged
 * inputs, and known program request forms are parsed.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "cmensaje/cipher.h"
#include "cmensaje/yenc.h"
#include "cmensaje/zstream.h"
#include "http_request.h"
#include "request_envelope.h"
#include "sim_fixture.h"
#include "transactions.h"

namespace {

using namespace simtest;

class Malformed : public SimFixture {
 protected:
  // The small limits let the over-cap cases be built from a few thousand bytes.
  void SetUp() override {
    CSimOptions options;
    options.Limits.MaxHeaderBlock = 4096;
    options.Limits.MaxBody = 100000;
    Start("[Station]\nSerial=SN4\n", options);
  }
};

TEST_F(Malformed, HttpRefusals) {
  const std::string cgi = "/cgi-bin/dbtest3.fcgi";
  struct Case {
    const char* what;
    std::string request;
    std::string status;
  };
  // "body above the cap" declares 100001 against a limit of 100000 and gets 413, while a ten-digit
  // length is refused as malformed with 400. Both 5000-byte cases exceed the 4096-byte header
  // limit and get 431, even the one that never ends its line.
  const Case cases[] = {
      {"not HTTP", "hello\r\n\r\n", "400"},
      {"empty request line", "\r\n\r\n", "400"},
      {"two spaces", "POST  " + cgi + " HTTP/1.1\r\n\r\n", "400"},
      {"no version", "POST " + cgi + "\r\n\r\n", "400"},
      {"other version", "POST " + cgi + " HTTP/2.0\r\n\r\n", "505"},
      {"control byte in target", "POST /cgi\x01 HTTP/1.1\r\n\r\n", "400"},
      {"relative target", "POST cgi-bin/dbtest3.fcgi HTTP/1.1\r\n\r\n", "400"},
      {"other scheme", "POST https://h/cgi-bin/dbtest3.fcgi HTTP/1.1\r\n\r\n", "400"},
      {"absolute without authority", "POST http:///cgi-bin/dbtest3.fcgi HTTP/1.1\r\n\r\n", "400"},
      {"header without colon", "POST " + cgi + " HTTP/1.1\r\nHost localhost\r\n\r\n", "400"},
      {"folded header", "POST " + cgi + " HTTP/1.1\r\nA: b\r\n c\r\n\r\n", "400"},
      {"NUL in header", std::string("POST /x HTTP/1.1\r\nA: b\0c\r\n\r\n", 28), "400"},
      {"letters in length", "POST " + cgi + " HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", "400"},
      {"ten-digit length", "POST " + cgi + " HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n",
       "400"},
      {"two lengths", "POST " + cgi + " HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       "400"},
      {"body above the cap", "POST " + cgi + " HTTP/1.1\r\nContent-Length: 100001\r\n\r\n", "413"},
      {"chunked request", "POST " + cgi + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "501"},
      {"header block above the cap",
       "POST " + cgi + " HTTP/1.1\r\nA: " + std::string(5000, 'a') + "\r\n\r\n", "431"},
      {"endless line", std::string(5000, 'a'), "431"},
      {"other path", "POST /cgi-bin/other.fcgi HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "404"},
      {"root", "GET / HTTP/1.1\r\n\r\n", "404"},
      {"CGI path with a query", "POST " + cgi + "?a=1 HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
       "404"},
      {"GET on the CGI path", "GET " + cgi + " HTTP/1.1\r\n\r\n", "405"},
      {"POST without length", "POST " + cgi + " HTTP/1.1\r\n\r\n", "411"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // StatusOf takes the three characters after "HTTP/1.1 ". An empty reply gives an empty status,
    // and the comparison then fails.
    EXPECT_EQ(StatusOf(Exchange(port_, c.request)), c.status);
  }
}

// Envelopes that do not decode get an answer the program can read: erc "mensaje ilegible".
TEST_F(Malformed, EnvelopeRefusals) {
  // The request line ends in a bare newline, a form the head parser accepts, as
  // ProgramRequestFormsAreRead shows.
  auto post = [&](const std::string& body) {
    return "POST /cgi-bin/dbtest3.fcgi HTTP/1.1\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  // Wraps a plain record in the same compression, encryption and text layers as a real body, so
  // only the record itself is malformed.
  auto mapped = [](const std::vector<std::uint8_t>& plain) {
    auto z = Comprime({std::span<const std::uint8_t>(plain)});
    CBuffer c = Encripta(z->Data(), z->Size(), kTestPass);
    CBuffer t = yEncode(c.Data(), c.Size());
    return std::string(t.Text(), t.Size());
  };
  const std::string good = BuildRequest("dbtest3", StationHeader(kKindCheck, "Check", "SN4"),
                                        Texts({"m", "SN4"}), kTestPass, port_);
  // The body starts after the blank line that ends the head.
  const std::string goodBody = good.substr(good.find("\r\n\r\n") + 4);
  CBuffer wrongKey;
  {
    // These bytes were encrypted under another passphrase and never compressed.
    CBuffer c = Encripta(reinterpret_cast<const std::uint8_t*>("abc"), 3, "other key");
    wrongKey = yEncode(c.Data(), c.Size());
  }
  struct Case {
    const char* what;
    std::string request;
  };
  const Case cases[] = {
      {"empty body", post("")},
      {"text", post("hello world")},
      {"not whole blocks", post(goodBody.substr(0, goodBody.size() - 1))},
      {"wrong passphrase", BuildRequest("dbtest3", StationHeader(kKindCheck, "Check", "SN4"),
                                        Texts({"m", "SN4"}), "not the passphrase", port_)},
      {"other base's passphrase", BuildRequest("dbtest3", StationHeader(kKindCheck, "Check", "SN4"),
                                               Texts({"m", "SN4"}), kProdPass, port_)},
      {"cipher of no zlib stream", post(std::string(wrongKey.Text(), wrongKey.Size()))},
      {"no tag", post(mapped({'X', 'v', 'R', '3', 3, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0}))},
      {"header length past the end",
       post(mapped({'Z', 'v', 'R', '3', 3, 0, 0, 0, 64, 0, 0, 0, 2, 0, 0, 0}))},
      {"texts past the header length",
       post(mapped({'Z', 'v', 'R', '3', 3, 0, 0, 0, 16, 0, 0, 0, 2, 'C', 0, 1, 2, 3, 4, 'a', 0}))},
      {"header length under the fixed fields",
       post(mapped({'Z', 'v', 'R', '3', 3, 0, 0, 0, 4, 0, 0, 0}))},
      {"version 2", post(mapped({'Z', 'v', 'R', '3', 2, 0, 0, 0, 12, 0, 0, 0}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case must give a complete reply that opens with the test passphrase, so the client can
    // read the error.
    CReceived r = ReadAnswer(Exchange(port_, c.request), kTestPass);
    ASSERT_TRUE(r.Complete);
    ASSERT_EQ(r.Error, UnpackError::kNone);
    EXPECT_EQ(r.Resp.Erc, kErcUnreadable);
    EXPECT_EQ(r.Resp.Message, "mensaje ilegible");
  }
}

// Every cut of a valid request and random byte changes: each gets an answer, and the server
// keeps serving.
TEST_F(Malformed, DamagedRequestsOverTheWire) {
  const std::string good = BuildRequest("dbtest3", StationHeader(kKindCheck, "Check", "SN4"),
                                        Texts({"m", "SN4"}), kTestPass, port_);
  // Changes inside the body keep the length, so every one gets an answer.
  const std::size_t bodyStart = good.find("\r\n\r\n") + 4;
  std::mt19937 rng(11);
  for (int i = 0; i < 60; ++i) {
    std::string bad = good;
    // From one to four bytes of the body are changed.
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < changes; ++k)
      bad[bodyStart + rng() % (bad.size() - bodyStart)] = static_cast<char>(rng());
    CReceived r = ReadAnswer(Exchange(port_, bad), kTestPass);
    ASSERT_TRUE(r.Complete) << i;
    // A damaged body still draws a reply that unpacks; only its error code may differ.
    EXPECT_EQ(r.Error, UnpackError::kNone) << i;
  }
  // Cuts inside the header block or the body: the server waits for more; the client closes.
  for (std::size_t cut = 0; cut < good.size(); cut += 7) {
    // Prefixes grow in steps of 7 bytes (0, 7, 14, …). Each connection is closed before the server
    // has a whole request.
    const int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    send(fd, good.data(), cut, MSG_NOSIGNAL);
    close(fd);
  }
  // After all the cut connections, an intact request must still be served with erc 0.
  CReceived r = ReadAnswer(Exchange(port_, good), kTestPass);
  ASSERT_EQ(r.Error, UnpackError::kNone);
  EXPECT_EQ(r.Resp.Erc, 0);
}

// The envelope reader over damaged bodies, in memory: never a crash, never a read past the
// bytes given (the sanitizer build checks the second).
TEST(DecodeRequestFuzz, DamagedBodies) {
  CMsgHeader h = StationHeader(kKindLogin, "Login", "SN4");
  auto packed = PackMsg(h, Texts({"CHILE", "0012345678-5", "Z-Ode", "Oper"}), kTestPass);
  ASSERT_TRUE(packed);
  const std::vector<std::uint8_t> good(packed->Text.Data(),
                                       packed->Text.Data() + packed->Text.Size());
  CSimRequest r;
  // The intact body decodes first, giving a baseline for the fields. StationHeader puts the serial
  // seventh, so it lands at Texts[6].
  ASSERT_EQ(DecodeRequest(good.data(), good.size(), kTestPass, r), RequestError::kNone);
  EXPECT_EQ(r.Kind, kKindLogin);
  EXPECT_EQ(r.Name, "Login");
  EXPECT_EQ(r.Texts[6], "SN4");
  EXPECT_EQ(r.Payload, (std::vector<std::string>{"CHILE", "0012345678-5", "Z-Ode", "Oper"}));

  // Every prefix is decoded with its result ignored; only crashes or reads past the bytes would
  // show.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<std::uint8_t> part(good.begin(), good.begin() + static_cast<long>(cut));
    DecodeRequest(part.data(), part.size(), kTestPass, r);
  }
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    std::vector<std::uint8_t> bad = good;
    // Each of the 2000 rounds changes one random byte of the intact body.
    bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
    DecodeRequest(bad.data(), bad.size(), kTestPass, r);
  }
  // Plain records of random bytes behind a valid tag, through the whole decoder.
  for (int i = 0; i < 2000; ++i) {
    // Each record starts with the valid tag and is followed by 0 to 63 random bytes.
    std::vector<std::uint8_t> plain = {'Z', 'v', 'R', '3', 3, 0, 0, 0};
    const std::size_t n = rng() % 64;
    for (std::size_t k = 0; k < n; ++k)
      plain.push_back(static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng()));
    // The byte at index 8 is held under 80, near the largest possible record of 71 bytes, so the
    // lengths it declares fall both inside and past the end.
    if (plain.size() >= 12) plain[8] = static_cast<std::uint8_t>(rng() % 80);
    auto z = Comprime({std::span<const std::uint8_t>(plain)});
    CBuffer c = Encripta(z->Data(), z->Size(), kTestPass);
    CBuffer t = yEncode(c.Data(), c.Size());
    DecodeRequest(t.Data(), t.Size(), kTestPass, r);
  }
}

TEST(HttpHeadFuzz, RandomBytesNeverReadPastTheBlock) {
  std::mt19937 rng(5);
  // Random heads are drawn from HTTP pieces and a control byte, so many of them get far into the
  // parser.
  const std::string alphabet = "POST /cgi-bin HTTP/1.1\r\n:Content-Length 0123456789 \t\x01";
  CHttpLimits limits;
  limits.MaxHeaderBlock = 256;
  for (int i = 0; i < 5000; ++i) {
    // Lengths run from 0 to 299, some above the 256-byte header limit.
    std::vector<std::uint8_t> data(rng() % 300);
    for (auto& b : data)
      b = static_cast<std::uint8_t>(alphabet[rng() % alphabet.size()]);
    CHttpRequest r;
    const CHttpParseResult p = ParseHttpHead(data, limits, r);
    if (p.State == HttpParse::kHead) {
      // A parsed head may never claim more bytes than it was given.
      EXPECT_LE(r.HeaderBytes, data.size());
      EXPECT_FALSE(r.Path.empty());
    }
    if (p.State == HttpParse::kIncomplete) {
      // Waiting for more data is allowed only under the limit. For example, 300 bytes with no
      // blank line must be refused, not left incomplete.
      EXPECT_LT(data.size(), limits.MaxHeaderBlock);
    }
  }
}

TEST(HttpHead, ProgramRequestFormsAreRead) {
  struct Case {
    std::string head;
    std::string path;
  };
  // The forms mix bare and CRLF line ends, upper-case names with padded values, and an absolute
  // target whose path is taken after the authority. An authority with no path gives "/".
  const Case cases[] = {
      {"POST /cgi-bin/zentrava3.fcgi HTTP/1.1\nHost: localhost\r\nCONTENT-LENGTH:       12\r\n\r\n",
       "/cgi-bin/zentrava3.fcgi"},
      {"POST http://srv:8080/cgi-bin/dbtest3.fcgi HTTP/1.1\nHost: srv\nPragma: no-cache\r\n"
       "content-length:  12\r\n\r\n",
       "/cgi-bin/dbtest3.fcgi"},
      {"POST HTTP://srv HTTP/1.0\ncontent-length:12\n\n", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    CHttpRequest r;
    const std::vector<std::uint8_t> data(c.head.begin(), c.head.end());
    const CHttpParseResult p = ParseHttpHead(data, CHttpLimits{}, r);
    ASSERT_EQ(p.State, HttpParse::kHead) << p.Why;
    EXPECT_EQ(r.Path, c.path);
    // There is no body, so the head covers the whole input.
    EXPECT_EQ(r.HeaderBytes, data.size());
  }
}

}  // namespace
