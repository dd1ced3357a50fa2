// What the control socket does with bad input: every fault gets an "error" line and a trace
// line, and the readers keep working for this client (when it can still be followed) and for
// the next one.

#include "fpreader/control_socket.h"
#include "reader_fixture.h"

namespace fpreadertest {
namespace {

// Each test starts the library with virtual readers 4711 and 4712 and gives one window a running
// acquisition on the first enumerated reader. As a result, a serial-less touch from any client
// adds exactly one notice to `notices`.
class ControlInputTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    Start();
    window = MakeWindow();
    Acquire(Readers()[0], window);
  }
  // The readers still work: a new client's touch reaches the window.
  void ExpectReadersWork() {
    // Counting from the current size lets this check run after every case. A fresh client is used
    // so that a connection the library has just closed does not matter.
    const std::size_t before = notices.size();
    EXPECT_EQ(ControlClient(socketPath).Command("touch"), "ok touch 4711");
    EXPECT_TRUE(WaitNotices(before + 1));
  }

  platform::HWND window = 0;
};

TEST_F(ControlInputTest, FaultsAreRefusedWithAnErrorLineAndTraced) {
  const std::vector<std::uint8_t> good = MakeSample(8, 8);
  // The 8x8 sample is 80 bytes, as the expected replies show. Dropping the last byte gives the 79
  // bytes quoted in the reply.
  const std::vector<std::uint8_t> wrongLength(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> badMagic = good;
  // The length stays at 80, so only the header check can reject it; the reply still quotes 80
  // bytes.
  badMagic[0] = 'X';
  // One byte past the limit. The reply quotes the limit itself, 4194320.
  std::string tooLarge = std::to_string(fpreader::kControlMaxSample + 1);
  struct Case {
    const char* fault;
    std::string input;
    std::string reply;
    bool closes;  // the stream can no longer be followed
  };
  // When `closes` is false, the end of the bad line is known and the connection stays usable.
  // Unreadable bytes, a missing, unreadable or oversized length, or an overlong line leave no
  // known place to resume. An unknown word is cut to 40 characters plus "...". A 1023-byte word
  // plus LF still fits the 1024-byte line; 1024 bytes before the LF do not.
  const Case cases[] = {
      {"unknown command", "hola mundo\n", "error orden desconocida: hola", false},
      {"long unknown word", std::string(60, 'z') + "\n",
       "error orden desconocida: " + std::string(40, 'z') + "...", false},
      {"command in capitals", "TOUCH\n", "error orden desconocida: TOUCH", false},
      {"extra word", "touch 4711 4712\n", "error sobran argumentos", false},
      {"list with a word", "list 4711\n", "error sobran argumentos", false},
      {"unknown serial", "touch 9999\n", "error lector desconocido: 9999", false},
      {"unknown serial of a sample", SampleCommand(good, "9999"), "error lector desconocido: 9999",
       false},
      {"sample one byte short", SampleCommand(wrongLength), "error muestra mal formada (79 bytes)",
       false},
      {"sample with a bad header", SampleCommand(badMagic), "error muestra mal formada (80 bytes)",
       false},
      {"empty sample", "sample 0\n", "error muestra mal formada (0 bytes)", false},
      {"binary junk", std::string("\x01\x02\xFF\x80junk\n", 9), "error orden ilegible", true},
      {"NUL inside a line", std::string("touch\0\n", 7), "error orden ilegible", true},
      {"sample without a size", "sample\n", "error falta el largo de la muestra", true},
      {"size not a number", "sample 12ab\n", "error largo de muestra ilegible: 12ab", true},
      {"negative size", "sample -5\n", "error largo de muestra ilegible: -5", true},
      {"size beyond the largest sample", "sample " + tooLarge + "\n",
       "error muestra demasiado grande: " + tooLarge + " bytes (maximo 4194320)", true},
      {"huge size", "sample 99999999999999999999999\n",
       "error muestra demasiado grande: 99999999999999999999999 bytes (maximo 4194320)", true},
      {"line of 1024 bytes with its LF", std::string(1023, 'x') + "\n",
       "error orden desconocida: " + std::string(40, 'x') + "...", false},
      {"line over 1024 bytes", std::string(1024, 'x') + "\n", "error orden demasiado larga", true},
      {"endless line", std::string(5000, 'y'), "error orden demasiado larga", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Cleared per case so that the count of one below refers to this case alone.
    traces.clear();
    ControlClient client(socketPath);
    client.Send(c.input);
    // Reply() reads lines up to the first "ok", "error" or "<closed>"/"<timeout>" marker; only
    // that final line is compared.
    EXPECT_EQ(client.Reply().back(), c.reply);
    // substr(6) drops "error " so the reason is matched alone, e.g. "error sobran argumentos"
    // becomes "sobran argumentos" in the trace.
    EXPECT_EQ(CountTraces("[fpreader] orden rechazada: " + c.reply.substr(6)), 1) << Traces();
    if (c.closes) {
      EXPECT_TRUE(client.ClosedByPeer());
    } else {
      // "ok list 2" also shows that both readers are still present.
      EXPECT_EQ(client.Command("list"), "ok list 2") << "the same client goes on";
    }
    ExpectReadersWork();
  }
  // Each case adds only ExpectReadersWork's touch, so every notice must be a touch.
  for (const Notice& n : notices)
    EXPECT_EQ(n.code, RDR_WN_FINGER_TOUCHED) << "no refused input reached the window";
}

TEST_F(ControlInputTest, BlankLinesAndCarriageReturnsAreAccepted) {
  ControlClient client(socketPath);
  // Empty and whitespace-only lines get no reply, so the first reply is the one for list. A
  // trailing CR is ignored, and a tab separates words.
  client.Send("\n  \t\nlist\r\n");
  EXPECT_EQ(client.Reply().back(), "ok list 2");
  EXPECT_EQ(client.Command("touch\t4711\r"), "ok touch 4711");
}

TEST_F(ControlInputTest, ClientLeavingMidLineOrMidSampleIsDroppedAndTraced) {
  {
    ControlClient client(socketPath);
    // Four bytes with no LF; leaving the scope closes the connection mid-line.
    client.Send("touc");
  }
  EXPECT_TRUE(PumpUntil([&] { return CountTraces("desconectado a media orden (4 bytes)") == 1; }))
      << Traces();
  {
    ControlClient client(socketPath);
    // "sample 80\n" is 10 bytes, so 40 bytes are the header plus 30 of the 80 sample bytes, as the
    // trace quotes.
    client.Send(SampleCommand(MakeSample(8, 8)).substr(0, 10 + 30));
  }
  EXPECT_TRUE(PumpUntil([&] {
    return CountTraces("desconectado a media muestra (30 de 80 bytes)") == 1;
  })) << Traces();
  // Drain handles every notice that was already posted, so the emptiness check below is not just
  // early.
  Drain();
  EXPECT_TRUE(notices.empty()) << "nothing of the unfinished input reached the window";
  ExpectReadersWork();
  // Exactly the one touch from ExpectReadersWork.
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(ControlInputTest, ClientsAreServedSideBySide) {
  ControlClient a(socketPath), b(socketPath);
  const std::string sample = SampleCommand(MakeSample(8, 8), "4712");
  a.Send("tou");
  // The header "sample 80 4712\n" is 15 bytes, so this splits the sample after 20 of its bytes.
  // Each client's partial input must be buffered separately.
  b.Send(sample.substr(0, 35));
  EXPECT_EQ(ControlClient(socketPath).Command("list"), "ok list 2") << "a third one meanwhile";
  a.Send("ch\n");
  EXPECT_EQ(a.Reply().back(), "ok touch 4711");
  b.Send(sample.substr(35));
  // Reader 4712 has no acquisition, so the library accepts the sample and discards it.
  EXPECT_EQ(b.Reply().back(), "ok sample 4712 8x8 (sin captura: descartada)");
  // Closing `a` must not disturb `b`'s connection.
  a.Close();
  EXPECT_EQ(b.Command("gone 4712"), "ok gone 4712 (sin captura: descartada)");
  ASSERT_TRUE(WaitNotices(1));
  // Only 4711's touch reaches the window; everything sent to 4712 was discarded.
  EXPECT_EQ(notices[0].code, RDR_WN_FINGER_TOUCHED);
}

TEST_F(ControlInputTest, ClientThatNeverReadsIsDropped) {
  ControlClient greedy(socketPath);
  std::string burst;
  // 4000 five-byte lines make 20000 bytes per burst. Sent five times and never read, their replies
  // pile up until the library drops the client.
  for (int i = 0; i < 4000; ++i)
    burst += "list\n";
  for (int i = 0; i < 5; ++i)
    greedy.Send(burst);  // stops early once the library has closed the connection
  EXPECT_TRUE(PumpUntil([&] { return CountTraces("no lee las respuestas") == 1; })) << Traces();
  ExpectReadersWork();
}

}  // namespace
}  // namespace fpreadertest
