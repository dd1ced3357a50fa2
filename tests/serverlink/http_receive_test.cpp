/*
 * Checks the receive side of CHttp. Bytes go in through AppendReceived, whole, split or one at a
 * time, and each ready page is read through StatusLine, Body, BodyLength and InfoValue before
 * Consume removes it. Around this, the tests cover Content-Length and chunked bodies, interim
 * answers, incomplete input, length caps that mark the text Malformed, status-line parsing, and
 * RcvMsgSeg reading from a byte source.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "http.h"
#include "trace_capture.h"

namespace {

// The receive text and the loop the exchange runs on each notification: every complete
// response in turn, interim 1xx answers dropped.
class Receive : public ::testing::Test {
 protected:
  // Fields are copied out, because Body points into the text that Consume then removes.
  struct Page {
    std::string code;
    std::string reason;
    std::string body;
    std::string info;
  };
  // Every page that is ready after the append is drained, so one call can yield several pages.
  // Each field is read before Consume.
  void Feed(const std::string& bytes) {
    ASSERT_TRUE(
        http_.AppendReceived(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    while (http_.PageReady()) {
      Page p;
      http_.StatusLine(p.code, p.reason);
      p.body.assign(reinterpret_cast<const char*>(http_.Body()), http_.BodyLength());
      p.info = http_.InfoValue();
      // Only the first digit is compared: "100" is dropped, while "200" and "404" are kept.
      if (p.code[0] >= '2') pages_.push_back(p);
      http_.Consume();
    }
  }
  // One byte per call runs the reader through every possible split point.
  void FeedByteByByte(const std::string& bytes) {
    for (char c : bytes)
      Feed(std::string(1, c));
  }
  // What is still unconsumed in the receive text.
  std::string Left() const { return std::string(http_.Text().View()); }

  CHttp http_;
  std::vector<Page> pages_;
};

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// An empty Left after the first page shows that Consume removed exactly the one response. The
// byte-by-byte pass must give the same body.
TEST_F(Receive, PlainResponseWholeOrByteByByte) {
  Feed(kOk);
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0].code, "200");
  EXPECT_EQ(pages_[0].reason, "OK");
  EXPECT_EQ(pages_[0].body, "hello");
  EXPECT_EQ(Left(), "");
  pages_.clear();
  FeedByteByByte(kOk);
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0].body, "hello");
}

TEST_F(Receive, InterimContinueThenTheAnswer) {
  Feed("HTTP/1.1 100 Continue\r\n\r\n" + kOk);
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0].code, "200");
  EXPECT_EQ(pages_[0].body, "hello");
}

// The second response uses HTTP/1.0 and a lower-case header, and it starts right after the first
// body's last byte.
TEST_F(Receive, TwoResponsesInOneBuffer) {
  Feed(kOk + "HTTP/1.0 404 Not Found\r\ncontent-length: 2\r\n\r\nno");
  ASSERT_EQ(pages_.size(), 2u);
  EXPECT_EQ(pages_[0].body, "hello");
  EXPECT_EQ(pages_[1].code, "404");
  EXPECT_EQ(pages_[1].reason, "Not Found");
  EXPECT_EQ(pages_[1].body, "no");
}

// In these cases the length name is matched in any case, with spaces around the colon, and also
// inside X-Content-Length. Bytes past the length, such as the X, are not part of the body, and the
// first of two lengths is the one used.
TEST_F(Receive, HeaderFormsThatAreRecognised) {
  struct Case {
    const char* what;
    std::string text;
    std::string body;
  };
  const Case cases[] = {
      {"lower case, spaces around the colon", "HTTP/1.1 200 OK\r\ncontent-length  :  3\r\n\r\nabcX",
       "abc"},
      {"LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nab", "ab"},
      {"no length: empty body", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", ""},
      {"name inside another header", "HTTP/1.1 200 OK\r\nX-Content-Length: 1\r\n\r\nz", "z"},
      {"first length wins", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 3\r\n\r\nabc",
       "a"},
  };
  for (const Case& c : cases) {
    CHttp h;
    h.AppendReceived(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
    ASSERT_TRUE(h.PageReady()) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.Body()), h.BodyLength()), c.body)
        << c.what;
  }
}

// HeadersPending is false once the blank line has arrived, even though 7 of the 10 body bytes are
// still missing.
TEST_F(Receive, ShortBodyStaysIncomplete) {
  Feed("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  EXPECT_TRUE(pages_.empty());
  EXPECT_FALSE(http_.HeadersPending());
  Feed("defghij");
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0].body, "abcdefghij");
}

// A lone CR at the end may be the start of the blank line, so the headers still count as pending
// until the LF arrives.
TEST_F(Receive, CrAtTheEndOfTheDataWaitsForItsLf) {
  Feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r");
  EXPECT_TRUE(http_.HeadersPending());
  Feed("\nab");
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0].body, "ab");
}

// Hex 1a is 26, the length of data. The ";name=value" extension is skipped.
TEST_F(Receive, ChunkedWithExtensionDecodesInPlace) {
  const std::string data = "abcdefghijklmnopqrstuvwxyz";
  const std::string text =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
      "1a;name=value\r\n" +
      data + "\r\n0\r\n\r\n";
  Feed(text);
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0].body, data);
  EXPECT_EQ(Left(), "");
  pages_.clear();
  // Two copies fed one byte at a time must give two pages, so decoding in place leaves the second
  // response intact.
  FeedByteByByte(text + text);
  ASSERT_EQ(pages_.size(), 2u);
  EXPECT_EQ(pages_[1].body, data);
}

// Hex 3 plus hex A gives 3 + 10 = 13 decoded bytes.
TEST_F(Receive, SeveralChunks) {
  Feed(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
      "chunked\r\n\r\n3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n");
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0].body, "abc0123456789");
}

// With both headers present, the chunked length wins and the 99 only shows up in the trace.
TEST_F(Receive, ChunkedWithContentLengthUsesTheDecodedLength) {
  TraceCapture trace;
  Feed(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 99\r\n\r\n"
      "4\r\nwxyz\r\n0\r\n\r\n");
  const std::string traced = trace.Text();
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0].body, "wxyz");
  EXPECT_NE(traced.find("---> ContentLength=99, CHUNKED !!!"), std::string::npos) << traced;
}

// After the last chunk a trailer line comes where the blank line should be. The page is still
// ready with body "ok", the trace notes it, and the trailer is left unconsumed.
TEST_F(Receive, TrailerIsLoggedAndStaysInTheBuffer) {
  TraceCapture trace;
  const std::string text =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-T: 1\r\n\r\n";
  http_.AppendReceived(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  ASSERT_TRUE(http_.PageReady());
  const std::string traced = trace.Text();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(http_.Body()), http_.BodyLength()), "ok");
  EXPECT_NE(traced.find("==> sChunk=0, no termina con linea vacia !!!"), std::string::npos);
  http_.Consume();
  EXPECT_EQ(Left(), "X-T: 1\r\n\r\n");
}

// After "0\r\n" the page waits for the closing "\r\n".
TEST_F(Receive, LastChunkNeedsTwoMoreBytes) {
  Feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n");
  EXPECT_TRUE(pages_.empty());
  Feed("\r\n");
  EXPECT_EQ(pages_.size(), 1u);
}

// The cases are one past 33554432 bytes, or far beyond it, in decimal and in hex (hex 2000001 is
// 33554433). A capacity under 1 MiB shows that no buffer was sized from the claimed length.
TEST_F(Receive, LengthsAboveTheCapAreMalformedNotAllocated) {
  const std::string cases[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 33554433\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\nab",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2000001\r\nab",
  };
  for (const std::string& text : cases) {
    CHttp h;
    h.AppendReceived(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_FALSE(h.PageReady()) << text;
    EXPECT_TRUE(h.Malformed()) << text;
    EXPECT_LT(h.Text().Capacity(), std::size_t{1} << 20) << text;
    EXPECT_FALSE(h.PageReady());  // stays refused
  }
  CHttp endless;
  // Header lines of 1012 bytes are appended until the text is Malformed, or until it is twice
  // kMaxHeaderBlock, which counts as a failure.
  const std::string header = "X-Filler: " + std::string(1000, 'x') + "\r\n";
  endless.AppendReceived(reinterpret_cast<const std::uint8_t*>("HTTP/1.1 200 OK\r\n"), 17);
  while (!endless.Malformed() && endless.Text().Size() < 2 * CHttp::kMaxHeaderBlock) {
    endless.AppendReceived(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
    EXPECT_FALSE(endless.PageReady());
  }
  EXPECT_TRUE(endless.Malformed());
}

TEST_F(Receive, InfoValueBelongsToItsOwnResponse) {
  // The 37 passed later is the exact length of that literal: 17 + 18 + 2.
  Feed("HTTP/1.1 200 OK\r\nZentrava-Info: GL\r\nContent-Length: 1\r\n\r\na" + kOk);
  ASSERT_EQ(pages_.size(), 2u);
  EXPECT_EQ(pages_[0].info, "GL");
  EXPECT_EQ(pages_[1].info, "");  // cleared when the first was consumed
  // A name in lower case at its start is not the header; after a Content-Length it is unseen.
  Feed("HTTP/1.1 200 OK\r\nzentrava-info: G\r\nContent-Length: 1\r\nZentrava-Info: L\r\n\r\nb");
  ASSERT_EQ(pages_.size(), 3u);
  EXPECT_EQ(pages_[2].info, "");
  // Taken together, these cases show that a lower-case first letter is missed while an
  // all-upper-case name is read.
  Feed("HTTP/1.1 200 OK\r\nzENTRAVA-INFO: L\r\n\r\n");
  EXPECT_EQ(pages_[3].info, "");
  Feed("HTTP/1.1 200 OK\r\nZENTRAVA-INFO: L\r\n\r\n");
  EXPECT_EQ(pages_[4].info, "L");
  http_.AppendReceived(
      reinterpret_cast<const std::uint8_t*>("HTTP/1.1 200 OK\r\nZentrava-Info: G\r\n\r\n"), 37);
  ASSERT_TRUE(http_.PageReady());
  EXPECT_EQ(http_.InfoValue(), "G");
  // Reset clears the info offset back to 0.
  http_.Reset();
  EXPECT_EQ(http_.InfoOffset(), 0u);
}

TEST_F(Receive, StatusLines) {
  struct Case {
    std::string text;
    const char* code;
    const char* reason;
  };
  // A lower-case protocol and several spaces are accepted, and the reason keeps its inner double
  // space. A truncated "HTTP/" gives empty fields, while a wrong protocol or empty text gives code
  // "?".
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", "200", "OK"},
      {"http/1.0   503   Service  Unavailable\n", "503", "Service  Unavailable"},
      {"HTTP/1.1 999\r\n", "999", ""},
      {"HTTP/", "", ""},
      {"HTTX/1.1 200 OK\r\n", "?", ""},
      {"", "?", ""},
  };
  for (const Case& c : cases) {
    CHttp h;
    h.AppendReceived(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
    std::string code, reason;
    h.StatusLine(code, reason);
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(reason, c.reason) << c.text;
  }
}

// A socket stand-in: hands out queued segments.
class FakeSource : public CByteSource {
 public:
  std::deque<std::string> segments;
  int failWaiting = 0;
  // Reports the size of the front segment, 0 when there is none, or -1 when failWaiting is set.
  int Waiting() override {
    if (failWaiting) return -1;
    return segments.empty() ? 0 : static_cast<int>(segments.front().size());
  }
  // Pops the whole front segment. Bytes beyond size are dropped, not requeued.
  int Rcv(std::uint8_t* buffer, int size) override {
    if (segments.empty()) return 0;
    std::string s = segments.front();
    segments.pop_front();
    const int n = std::min(size, static_cast<int>(s.size()));
    std::copy(s.begin(), s.begin() + n, buffer);
    return n;
  }
};

TEST_F(Receive, RcvMsgSegAppendsWhatIsWaiting) {
  FakeSource source;
  source.segments = {"HTTP/1.1 200 OK\r\nContent-", "Length: 2\r\n\r\nok"};
  // 25 is the length of "HTTP/1.1 200 OK\r\nContent-" (17 + 8), and the 15 below is "Length:
  // 2\r\n\r\nok".
  EXPECT_EQ(http_.RcvMsgSeg(source), 25);
  EXPECT_FALSE(http_.PageReady());
  EXPECT_EQ(http_.RcvMsgSeg(source), 15);
  EXPECT_TRUE(http_.PageReady());
  // RcvMsgSeg leaves a NUL just past the received text.
  EXPECT_EQ(http_.Text().Data()[http_.Text().Size()], 0);
  EXPECT_EQ(http_.RcvMsgSeg(source), 0);  // nothing waiting
  source.failWaiting = 1;
  source.segments = {"x"};
  EXPECT_EQ(http_.RcvMsgSeg(source), 0);  // a failing query counts as 0
}

}  // namespace
