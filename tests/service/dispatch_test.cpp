// The dispatcher and the reader notifications, over a real connection.

#include <functional>

#include "command.h"
#include "driver.h"
#include "fpreader/rdr.h"
#include "register.h"
#include "service_fixture.h"
#include "verify.h"

namespace servicetest {
namespace {

using dedalctl::Frame;

class DispatchTest : public ServiceTest {};

// A one-byte payload is shorter than the two-character code, so it is dropped before dispatch: no
// reply and no DoCommand trace line at all.
TEST_F(DispatchTest, OneBytePayloadIsIgnoredSilently) {
  auto c = Connect();
  Send(c, Frame("1"));
  EXPECT_TRUE(RepliesWithin(c, 100).empty());
  for (const auto& line : Lines())
    EXPECT_EQ(line.find("DoCommand"), std::string::npos) << line;
}

// Each row pairs a two-character payload with the code it should read as; a leading blank is
// accepted (" 1" reads as 1), and non-digits ("AB") read as 0.
TEST_F(DispatchTest, CodesWithoutAHandlerAreTracedWithTheCodeReadAndNotAnswered) {
  struct Row {
    const char* payload;
    int code;
  };
  auto c = Connect();
  // All frames go out on one connection before any check, so every code is handled in turn on the
  // same connection.
  for (const Row& row : {Row{"05", 5}, Row{"15", 15}, Row{"16", 16}, Row{"00", 0}, Row{"99", 99},
                         Row{"AB", 0}, Row{" 1", 1}, Row{"20", 20}}) {
    Send(c, Frame(row.payload));
  }
  EXPECT_TRUE(RepliesWithin(c, 150).empty());
  // "00" and "AB" are left out here because both trace as code 0, which would make each of their
  // per-code counts 2; they are counted together below.
  for (const Row& row :
       {Row{"05", 5}, Row{"15", 15}, Row{"16", 16}, Row{"99", 99}, Row{" 1", 1}, Row{"20", 20}}) {
    SCOPED_TRACE(row.payload);
    EXPECT_EQ(CountLines("-->DedalSvc: DoCommand, n=2, k=" + std::to_string(row.code)), 1);
    EXPECT_EQ(CountLines("--> DedalSrv: recibido evento " + std::to_string(row.code)), 1);
  }
  // "00" and "AB" both read as 0.
  EXPECT_EQ(CountLines("--> DedalSrv: recibido evento 0"), 2);
}

// Codes 6 and 9 get the DoCommand trace, whose n is the whole payload length ("09xyz" gives n=5),
// but not the unknown-event trace.
TEST_F(DispatchTest, SixAndNineAreNeitherTracedAsUnknownNorAnswered) {
  auto c = Connect();
  Send(c, Frame("06"));
  Send(c, Frame("09xyz"));
  EXPECT_TRUE(RepliesWithin(c, 150).empty());
  EXPECT_EQ(CountLines("-->DedalSvc: DoCommand, n=2, k=6"), 1);
  EXPECT_EQ(CountLines("-->DedalSvc: DoCommand, n=5, k=9"), 1);
  EXPECT_FALSE(HasLineStarting("--> DedalSrv: recibido evento"));
}

// Builds a 28-byte verify payload: "03", width 320 and height 480 as eight-character decimal
// fields, the eight bytes of secLevel least significant first, the count character, then a NUL.
// Per the rows below, count ':' is refused with -102, and count '2' is a header still awaiting its
// two templates.
Bytes VerifyFields(double secLevel, char count) {
  std::string s = "03" + std::string(
                             "00000320"
                             "00000480");
  std::uint64_t bits;
  // memcpy takes the double's bit pattern without breaking aliasing rules.
  std::memcpy(&bits, &secLevel, sizeof bits);
  for (int i = 0; i < 8; ++i)
    s.push_back(static_cast<char>(bits >> (8 * i)));
  s.push_back(count);
  s.push_back('\0');
  return Text(s);
}

TEST_F(DispatchTest, VerifyFieldsAreCheckedAndTheSecurityLevelDefaulted) {
  Driver().DefSecLevel = 0.125;
  auto c = Connect();
  service::CServer* server = Server();
  ASSERT_NE(server, nullptr);
  Send(c, Frame(VerifyFields(0.0, '0')));
  EXPECT_TRUE(RepliesWithin(c, 150).empty());
  EXPECT_EQ(CountLines("------>Req->SecLevel=0, d=0.125"), 1);
  // Command() is the connection's current command; the cast checks that the verify request built a
  // CVerify.
  auto* verify = dynamic_cast<CVerify*>(server->Command());
  ASSERT_NE(verify, nullptr);
  EXPECT_EQ(verify->SecLevel, 0.125);
  EXPECT_EQ(verify->Width, 320);
  EXPECT_EQ(verify->Height, 480);
  Send(c, Frame(VerifyFields(3.5, '0')));
  EXPECT_TRUE(RepliesWithin(c, 150).empty());
  EXPECT_EQ(CountLines("------>Req->SecLevel=3.5, d=3.5"), 1);
  verify = dynamic_cast<CVerify*>(server->Command());
  ASSERT_NE(verify, nullptr);
  EXPECT_EQ(verify->SecLevel, 3.5);
  EXPECT_EQ(CountLines("--> DedalSrv: recibido evento 3"), 0);
  // Puts the driver's default back to 0.0 for the tests after this one.
  Driver().DefSecLevel = 0.0;
}

// Malformed requests are answered "04Error <n>" and the connection goes on.
TEST_F(DispatchTest, MalformedRequestsAreRefusedWithAnErrorReply) {
  struct Row {
    std::string payload;
    std::string reply;
  };
  // t is the complete header of a two-template verify request; t.substr(18) is everything after
  // its two size fields (2 + 16 bytes).
  Bytes twoTemplates = VerifyFields(0, '2');
  std::string t(twoTemplates.begin(), twoTemplates.end());
  Bytes colon = VerifyFields(0, ':');
  // Rows cover a payload cut one byte short (-101), a bad count (-102), a first template with no
  // second (-103), register and "08" payloads missing fields (-101), and sizes 0, 2049, -1 and
  // 99999999 (-104).
  std::vector<Row> rows = {
      {"03", "04Error -101"},
      {t.substr(0, 27), "04Error -101"},
      {std::string(colon.begin(), colon.end()), "04Error -102"},
      {t + std::string("\x01\x00\x00\x00", 4) + "A", "04Error -103"},
      {"04" + std::string(16, '0'), "04Error -101"},
      {"08" + std::string(24, '0'), "04Error -101"},
      // Picture sizes outside 1..2048, in each request that carries one.
      {"04"
       "00000000"
       "00000480"
       "\x01",
       "04Error -104"},
      {"04"
       "00000320"
       "00002049"
       "\x01",
       "04Error -104"},
      {"04"
       "-0000001"
       "00000480"
       "\x01",
       "04Error -104"},
      {"04"
       "99999999"
       "99999999"
       "\x01",
       "04Error -104"},
      {"03"
       "00000000"
       "00000480" +
           t.substr(18),
       "04Error -104"},
      {"08"
       "00002049"
       "00000001" +
           std::string(9, '0') + "clase",
       "04Error -104"},
  };
  auto c = Connect();
  for (const Row& row : rows)
    Send(c, Frame(row.payload));
  // Width 2048 is the top of the accepted range, so this register request passes and sends nothing
  // back.
  Send(c, Frame("04"
                "00002048"
                "00000001"
                "\x01"));  // register: well formed, no reply
  // Exactly one reply per refused row, in row order; the following empty wait shows the
  // well-formed register added none.
  auto got = Replies(c, rows.size());
  ASSERT_EQ(got.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(got[i], Text(rows[i].reply)) << i;
  EXPECT_TRUE(RepliesWithin(c, 100).empty());
  EXPECT_EQ(CountLines("--> DedalSrv: recibido evento 4"), 0);
  EXPECT_NE(dynamic_cast<CRegister*>(Server()->Command()), nullptr);
}

// "13" destroys the main window, which closes every connection, including b, which sent nothing.
TEST_F(DispatchTest, QuitClosesTheMainWindowAndWithItEveryConnection) {
  auto a = Connect();
  auto b = Connect();
  Send(a, Frame("13"));
  EXPECT_TRUE(PumpUntil([&] { return !platform::IsWindow(main); }));
  EXPECT_TRUE(WaitClosedByService(a));
  EXPECT_TRUE(WaitClosedByService(b));
  EXPECT_TRUE(HasLineStarting("-->DedalSvc: REQ_Quit, hParent="));
}

// A command that records what reaches it.
struct Calls {
  // Number of OnTouch calls that reached a RecordingCommand.
  int touches = 0;
  // nBytes of each sample record handed to OnSample.
  std::vector<std::uint32_t> samples;
  // Construction and destruction events, used to check when NewCommand deletes the previous
  // command.
  std::vector<std::string> order;
};

class RecordingCommand : public CCommand {
 public:
  RecordingCommand(CCommandLink& s, platform::HWND w, Calls* calls, std::string name)
      : CCommand(s, w, kCmdVerify), calls_(calls), name_(std::move(name)) {
    calls_->order.push_back("new " + name_);
  }
  ~RecordingCommand() override { calls_->order.push_back("delete " + name_); }
  // Passing on to the base OnTouch sends the touch reply "14" plus two NULs checked below.
  void OnTouch() override {
    ++calls_->touches;
    CCommand::OnTouch();
  }
  void OnSample(const CSampleRecord& s) override { calls_->samples.push_back(s.nBytes); }

 private:
  Calls* calls_;
  std::string name_;
};

TEST_F(DispatchTest, ReaderNotificationsReachTheCurrentCommand) {
  auto c = Connect();
  service::CServer* server = Server();
  ASSERT_NE(server, nullptr);
  platform::HWND hWnd = server->Window();
  // Without a command: only the trace line.
  platform::SendMessage(hWnd, WM_FPNOTIFY, 5, 0);
  EXPECT_TRUE(RepliesWithin(c, 50).empty());
  Calls calls;
  server->NewCommand<RecordingCommand>(&calls, "first");
  server->NewCommand<RecordingCommand>(&calls, "second");
  // The first goes before the second is built: its end must not stop the second's capture.
  EXPECT_EQ(calls.order, (std::vector<std::string>{"new first", "delete first", "new second"}));
  platform::SendMessage(hWnd, WM_FPNOTIFY, 5, 0);
  const std::uint8_t bytes[3] = {1, 2, 3};
  // wParam 0 with a record is a sample; the record must be returned to the reader library after
  // handling, as RdrBuffersOutstanding checks.
  platform::SendMessage(hWnd, WM_FPNOTIFY, 0,
                        reinterpret_cast<platform::LPARAM>(RdrAllocSampleRecord(bytes, 3)));
  platform::SendMessage(hWnd, WM_FPNOTIFY, 0, 0);  // no record: nothing to hand on
  // 6 traces as WN_FINGER_GONE; 42 has no name and traces as its raw wParam.
  platform::SendMessage(hWnd, WM_FPNOTIFY, 6, 0);
  platform::SendMessage(hWnd, WM_FPNOTIFY, 42, 0);
  EXPECT_EQ(calls.touches, 1);
  EXPECT_EQ(calls.samples, std::vector<std::uint32_t>{3});
  EXPECT_EQ(RdrBuffersOutstanding(), 0u) << "the handled sample went back to the reader library";
  Bytes touched = {'1', '4', 0, 0};
  EXPECT_EQ(Replies(c, 1), std::vector<Bytes>{touched});
  EXPECT_EQ(CountLines("[CServer.OnFPNotify] WN_FINGER_TOUCHED"), 2);
  EXPECT_EQ(CountLines("[CServer.OnFPNotify] WN_COMPLETED"), 2);
  EXPECT_EQ(CountLines("[CServer.OnFPNotify] WN_FINGER_GONE"), 1);
  EXPECT_EQ(CountLines("[CServer.OnFPNotify] wParam=42"), 1);
  // The connection's end deletes its command.
  c = dedalctl::Connection();
  EXPECT_TRUE(PumpUntil([&] { return calls.order.size() == 4; }));
  EXPECT_EQ(calls.order.back(), "delete second");
}

// A handler that ends everything from inside (as a nested dialog may): the connection's objects
// stay alive until the handler has returned, and go after it.
class ClosingCommand : public CCommand {
 public:
  ClosingCommand(CCommandLink& s, platform::HWND w, platform::HWND main, bool* deleted)
      : CCommand(s, w, kCmdVerify), main_(main), deleted_(deleted) {}
  ~ClosingCommand() override { *deleted_ = true; }
  // Destroying the main window ends every connection while this handler is still running; deleted_
  // staying false shows the command's deletion is deferred until the handler returns.
  void OnTouch() override {
    platform::DestroyWindow(main_);
    EXPECT_FALSE(*deleted_);
    CCommand::OnTouch();  // the socket is closed: the reply fails, nothing worse
  }

 private:
  platform::HWND main_;
  bool* deleted_;
};

TEST_F(DispatchTest, HandlerThatDestroysItsConnectionFinishesSafely) {
  auto c = Connect();
  service::CServer* server = Server();
  ASSERT_NE(server, nullptr);
  bool deleted = false;
  server->NewCommand<ClosingCommand>(main, &deleted);
  platform::SendMessage(server->Window(), WM_FPNOTIFY, 5, 0);
  // By the time SendMessage returns, the deferred deletion has happened.
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(platform::IsWindow(main));
  EXPECT_TRUE(WaitClosedByService(c));
}

// A command whose handler waits in a nested loop (as a dialog does) while the same connection's
// next request replaces it: it is ended at once, and deleted only once its handler returns.
class WaitingCommand : public CCommand {
 public:
  WaitingCommand(CCommandLink& s, platform::HWND w, std::function<void()> wait, bool* deleted,
                 bool* endedInside)
      : CCommand(s, w, kCmdRegister),
        wait_(std::move(wait)),
        deleted_(deleted),
        endedInside_(endedInside) {}
  ~WaitingCommand() override { *deleted_ = true; }
  // wait_ pumps messages in a nested loop; when it returns, this command has been replaced, so
  // Ended() is true and the base OnTouch sends no reply.
  void OnTouch() override {
    wait_();
    EXPECT_FALSE(*deleted_) << "deleted under its own handler";
    *endedInside_ = Ended();
    CCommand::OnTouch();  // ended: sends nothing
  }

 private:
  std::function<void()> wait_;
  bool* deleted_;
  bool* endedInside_;
};

TEST_F(DispatchTest, CommandReplacedWhileItsHandlerWaitsIsDeletedAfterIt) {
  auto c = Connect();
  service::CServer* server = Server();
  ASSERT_NE(server, nullptr);
  bool deleted = false, endedInside = false;
  // Sends a register request (100 by 100, trailing NUL) and pumps until it is the current command,
  // all from inside WaitingCommand's OnTouch.
  auto wait = [&] {
    Send(c, Frame(std::string("04") + "00000100" + "00000100" + '\0'));
    PumpUntil([&] { return dynamic_cast<CRegister*>(server->Command()) != nullptr; });
  };
  server->NewCommand<WaitingCommand>(wait, &deleted, &endedInside);
  platform::SendMessage(server->Window(), WM_FPNOTIFY, RDR_WN_FINGER_TOUCHED, 0);
  EXPECT_TRUE(endedInside);
  EXPECT_TRUE(deleted);
  EXPECT_NE(dynamic_cast<CRegister*>(server->Command()), nullptr);
  // The register request itself is well formed and silent, so any reply here could only be a touch
  // reply.
  EXPECT_TRUE(RepliesWithin(c, 100).empty()) << "the ended command sent no touch reply";
}

TEST_F(DispatchTest, BaseCommandRepliesTouchAndTracesSamples) {
  auto c = Connect();
  service::CServer* server = Server();
  ASSERT_NE(server, nullptr);
  // The base CCommand answers a touch with "14" and two NULs; an empty sample record only gets the
  // "[CCommand.OnSample]" trace.
  server->NewCommand<CCommand>(kCmdVerify);
  platform::SendMessage(server->Window(), WM_FPNOTIFY, 0,
                        reinterpret_cast<platform::LPARAM>(RdrAllocSampleRecord(nullptr, 0)));
  platform::SendMessage(server->Window(), WM_FPNOTIFY, 5, 0);
  Bytes touched = {'1', '4', 0, 0};
  EXPECT_EQ(Replies(c, 1), std::vector<Bytes>{touched});
  EXPECT_EQ(CountLines("[CCommand.OnSample]"), 1);
}

}  // namespace
}  // namespace servicetest
