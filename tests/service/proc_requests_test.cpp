// The processing requests over a real connection: opening, closing and the commands they
// replace, the refusal without an open processing command, the conversion reply byte for byte,
// and a request refused for want of the program's state.

#include "clases.h"
#include "estacion.h"
#include "proc.h"
#include "service_fixture.h"
#include "session_host.h"
#include "test_session_host.h"
#include "verify.h"

namespace servicetest {
namespace {

using dedalctl::Frame;

Bytes Proc(int sub, Bytes args = {}) {
  args.insert(args.begin(), {'1', '7', static_cast<std::uint8_t>(sub), 0});
  return args;
}

class ProcRequestsTest : public ServiceTest {
 protected:
  void SetUp() override {
    host.secLevel = 0.0625;
    settings.Session = &host;
    ServiceTest::SetUp();
  }
  TestSessionHost host;
};

TEST_F(ProcRequestsTest, OpenKeepsAProcessingCommandAndCloseDeletesAnyCommand) {
  auto c = Connect();
  service::CServer* server = Server();
  ASSERT_NE(server, nullptr);
  // Nothing open: every other sub-command is refused with the 19-byte text.
  Send(c, Frame(Proc(4)));
  auto replies = Replies(c, 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], Text("04Sensor not Opened"));
  EXPECT_EQ(replies[0].size(), 19u);

  Send(c, Frame(Proc(1)));
  ASSERT_EQ(Replies(c, 1), std::vector<Bytes>{Text("00")});
  auto* proc = dynamic_cast<CProc*>(server->Command());
  ASSERT_NE(proc, nullptr);
  // Open again: the same command, nothing lost.
  Send(c, Frame(Proc(1)));
  ASSERT_EQ(Replies(c, 1), std::vector<Bytes>{Text("00")});
  EXPECT_EQ(server->Command(), proc);
  // The program's security level is the one a level of 0 stands for.
  Send(c, Frame(Proc(13, Bytes(8, 0))));
  replies = Replies(c, 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].size(), 21u);
  EXPECT_EQ(proc->SecLevel, 0.0625);
  // A cut request reaches the command and is refused there.
  Send(c, Frame(Proc(6, Bytes(5, 0))));
  replies = Replies(c, 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(std::string(replies[0].begin() + 16, replies[0].end() - 1), CProc::kShortRequestText);

  // Close a verify command: it goes, "00".
  Bytes verify = Text(
      "03"
      "00000320"
      "00000480");
  verify.resize(26, 0);
  verify.push_back('0');
  verify.push_back(0);
  Send(c, Frame(verify));
  ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<CVerify*>(server->Command()) != nullptr; }));
  Send(c, Frame(Proc(15)));
  ASSERT_EQ(Replies(c, 1), std::vector<Bytes>{Text("00")});
  EXPECT_EQ(server->Command(), nullptr);
  Send(c, Frame(Proc(15)));
  ASSERT_EQ(Replies(c, 1), std::vector<Bytes>{Text("00")}) << "closing nothing";
  auto lines = Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "-->DoRerqProc: cmd=1"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "-->DoRerqProc: cmd=15"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "-->DoProc: cmd=13"), 1);
}

TEST_F(ProcRequestsTest, ConvertPatronAnswers29BytesWhateverItCarries) {
  Bytes expected = {'1', '9', 0, 0, 1, 0, 0, 0, 15, 0, 0, 0};
  for (char ch : std::string("No implementado"))
    expected.push_back(static_cast<std::uint8_t>(ch));
  expected.push_back(0);
  expected.push_back(0);
  ASSERT_EQ(expected.size(), 29u);
  Bytes whole = Text("19xxISO");
  whole.push_back(0);
  const Bytes tail = {3, 0, 0, 0, 'a', 'b', 'c', 'A', 'N', 'S', 'I', 0};
  whole.insert(whole.end(), tail.begin(), tail.end());
  // A source length far past the end: nothing is read beyond the payload.
  Bytes cut = Text(std::string("19\0\0ISO", 7));
  cut.push_back(0);
  const Bytes past = {0xFF, 0xFF, 0xFF, 0x7F, 'a'};
  cut.insert(cut.end(), past.begin(), past.end());
  auto c = Connect();
  for (const Bytes& request : {whole, cut, Text("19")}) {
    Send(c, Frame(request));
    auto replies = Replies(c, 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], expected);
  }
  EXPECT_EQ(CountLines("-->DoReqConvertPatron: From='ISO', sFrom=3, To='ANSI'"), 1);
  EXPECT_EQ(CountLines("-->DoReqConvertPatron: From='ISO', sFrom=2147483647, To=''"), 1);
  EXPECT_EQ(CountLines("-->DoReqConvertPatron: From='', sFrom=0, To=''"), 1);
  EXPECT_EQ(Server()->Command(), nullptr) << "the current command is not touched";
}

TEST_F(ProcRequestsTest, WithoutTheProgramsStateProcessingIsRefusedWithATrace) {
  settings.Session = nullptr;
  Start();
  auto c = Connect();
  Send(c, Frame(Proc(1)));
  EXPECT_TRUE(RepliesWithin(c, 150).empty());
  EXPECT_EQ(Server()->Command(), nullptr);
  EXPECT_TRUE(HasLineStarting("[CServer.DoRerqProc] cmd=1 rechazada"));
}

}  // namespace
}  // namespace servicetest
