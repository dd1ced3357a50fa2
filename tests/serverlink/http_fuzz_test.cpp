// Damaged and oddly split answers: the reader must neither crash nor read outside its text
// (the sanitizer build checks the second), and whatever it calls complete must lie in the text.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "http.h"

namespace {

// Three seed answers: a 100 Continue ahead of a sized 200; a chunked 200 with a chunk extension
// and a Zentrava-Info header; and an LF-only 404 whose length header has a space before the colon,
// followed by a bodiless 200.
const std::string kSeeds[] = {
    "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nZentrava-Info: GL\r\n\r\n"
    "3;x=y\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n",
    "HTTP/1.0 404 x\ncontent-length : 2\n\nnoHTTP/1.1 200 OK\r\n\r\n",
};

TEST(HttpFuzz, MutatedAnswersInRandomSegments) {
  // A fixed seed makes every round, and any failure, replay identically.
  std::mt19937 gen(20261212);
  // sizeof counts all 12 elements, including the final '\0', so NUL bytes are among those written
  // and inserted.
  const char interesting[] = {'\r', '\n', '0', 'f', ';', ':', ' ', 'C', 'T', 'Z', '9', '\0'};
  for (int round = 0; round < 3000; ++round) {
    std::string text = kSeeds[round % 3];
    const int edits = static_cast<int>(gen() % 6);
    // The empty check matters because a truncation can empty the text, and gen() % text.size()
    // would then divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = gen() % text.size();
      switch (gen() % 4) {
        case 0:
          text[at] = interesting[gen() % sizeof interesting];
          break;
        case 1:
          text.erase(at, 1 + gen() % 4);
          break;
        case 2:
          text.insert(at, 1, interesting[gen() % sizeof interesting]);
          break;
        default:
          text = text.substr(0, at);
          break;
      }
    }
    CHttp h;
    std::size_t fed = 0;
    while (fed < text.size()) {
      // Segments of 1 to 16 bytes, clipped to what is left: with 5 bytes left and a draw of 12, n
      // is 5.
      const std::size_t n = std::min<std::size_t>(1 + gen() % 16, text.size() - fed);
      h.AppendReceived(reinterpret_cast<const std::uint8_t*>(text.data() + fed), n);
      fed += n;
      int pages = 0;
      // The cap of 10 stops the loop from spinning if Consume ever leaves PageReady true.
      while (h.PageReady() && pages++ < 10) {
        ASSERT_NE(h.Body(), nullptr);
        ASSERT_LE(h.BodyStart() + h.BodyLength(), h.Text().Size()) << text;
        std::string code, reason;
        h.StatusLine(code, reason);
        (void)h.InfoValue();
        (void)h.MsgLines(0);
        h.Consume();
      }
    }
  }
}

}  // namespace
