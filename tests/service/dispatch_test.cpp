// The dispatcher and the reader notifications, over a real connection.

#include "app_state.h"
#include "command.h"
#include "fpreader/rdr.h"
#include "service_fixture.h"

namespace servicetest {
namespace {

using dedalctl::Frame;

class DispatchTest : public ServiceTest {};

TEST_F(DispatchTest, OneBytePayloadIsIgnoredSilently) {
  auto c = Connect();
  Send(c, Frame("1"));
  EXPECT_TRUE(RepliesWithin(c, 100).empty());
  for (const auto& line : Lines())
    EXPECT_EQ(line.find("DoCommand"), std::string::npos) << line;
}

TEST_F(DispatchTest, CodesWithoutAHandlerAreTracedWithTheCodeReadAndNotAnswered) {
  struct Row {
    const char* payload;
    int code;
  };
  auto c = Connect();
  for (const Row& row : {Row{"05", 5}, Row{"15", 15}, Row{"16", 16}, Row{"00", 0}, Row{"99", 99},
                         Row{"AB", 0}, Row{" 1", 1}, Row{"20", 20}}) {
    Send(c, Frame(row.payload));
  }
  EXPECT_TRUE(RepliesWithin(c, 150).empty());
  for (const Row& row :
       {Row{"05", 5}, Row{"15", 15}, Row{"16", 16}, Row{"99", 99}, Row{" 1", 1}, Row{"20", 20}}) {
    SCOPED_TRACE(row.payload);
    EXPECT_EQ(CountLines("-->DedalSvc: DoCommand, n=2, k=" + std::to_string(row.code)), 1);
    EXPECT_EQ(CountLines("--> DedalSrv: recibido evento " + std::to_string(row.code)), 1);
  }
  // "00" and "AB" both read as 0.
  EXPECT_EQ(CountLines("--> DedalSrv: recibido evento 0"), 2);
}

TEST_F(DispatchTest, SixAndNineAreNeitherTracedAsUnknownNorAnswered) {
  auto c = Connect();
  Send(c, Frame("06"));
  Send(c, Frame("09xyz"));
  EXPECT_TRUE(RepliesWithin(c, 150).empty());
  EXPECT_EQ(CountLines("-->DedalSvc: DoCommand, n=2, k=6"), 1);
  EXPECT_EQ(CountLines("-->DedalSvc: DoCommand, n=5, k=9"), 1);
  EXPECT_FALSE(HasLineStarting("--> DedalSrv: recibido evento"));
}

Bytes VerifyFields(double secLevel, char count) {
  std::string s = "03" + std::string(
                             "00000320"
                             "00000480");
  std::uint64_t bits;
  std::memcpy(&bits, &secLevel, sizeof bits);
  for (int i = 0; i < 8; ++i)
    s.push_back(static_cast<char>(bits >> (8 * i)));
  s.push_back(count);
  s.push_back('\0');
  return Text(s);
}

TEST_F(DispatchTest, VerifyFieldsAreCheckedAndTheSecurityLevelDefaulted) {
  App().SecLevel = 0.125;
  auto c = Connect();
  Send(c, Frame(VerifyFields(0.0, '0')));
  Send(c, Frame(VerifyFields(3.5, '0')));
  EXPECT_TRUE(RepliesWithin(c, 150).empty());
  EXPECT_EQ(CountLines("------>Req->SecLevel=0, d=0.125"), 1);
  EXPECT_EQ(CountLines("------>Req->SecLevel=3.5, d=3.5"), 1);
  // Until the capture commands come, a well-formed verify request is traced as not handled.
  EXPECT_EQ(CountLines("--> DedalSrv: recibido evento 3"), 2);
}

// Malformed requests are answered "04Error <n>" and the connection goes on.
TEST_F(DispatchTest, MalformedRequestsAreRefusedWithAnErrorReply) {
  struct Row {
    std::string payload;
    std::string reply;
  };
  Bytes twoTemplates = VerifyFields(0, '2');
  std::string t(twoTemplates.begin(), twoTemplates.end());
  Bytes colon = VerifyFields(0, ':');
  std::vector<Row> rows = {
      {"03", "04Error -101"},
      {t.substr(0, 27), "04Error -101"},
      {std::string(colon.begin(), colon.end()), "04Error -102"},
      {t + std::string("\x01\x00\x00\x00", 4) + "A", "04Error -103"},
      {"04" + std::string(16, '0'), "04Error -101"},
      {"08" + std::string(24, '0'), "04Error -101"},
  };
  auto c = Connect();
  for (const Row& row : rows)
    Send(c, Frame(row.payload));
  Send(c, Frame("04" + std::string(16, '0') + "\x01"));  // register: well formed, no reply
  auto got = Replies(c, rows.size());
  ASSERT_EQ(got.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(got[i], Text(rows[i].reply)) << i;
  EXPECT_TRUE(RepliesWithin(c, 100).empty());
  EXPECT_EQ(CountLines("--> DedalSrv: recibido evento 4"), 1);
}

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
  int touches = 0;
  std::vector<std::uint32_t> samples;
  std::vector<std::string> order;
};

class RecordingCommand : public service::CCommand {
 public:
  RecordingCommand(service::CSockSensor& s, platform::HWND w, Calls* calls, std::string name)
      : CCommand(service::kCmdVerify, s, w), calls_(calls), name_(std::move(name)) {
    calls_->order.push_back("new " + name_);
  }
  ~RecordingCommand() override { calls_->order.push_back("delete " + name_); }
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
  server->SetCommand(std::make_unique<RecordingCommand>(server->Sock(), hWnd, &calls, "first"));
  server->SetCommand(std::make_unique<RecordingCommand>(server->Sock(), hWnd, &calls, "second"));
  // The second is built before it is handed over; the first goes when it is replaced.
  EXPECT_EQ(calls.order, (std::vector<std::string>{"new first", "new second", "delete first"}));
  platform::SendMessage(hWnd, WM_FPNOTIFY, 5, 0);
  const std::uint8_t bytes[3] = {1, 2, 3};
  platform::SendMessage(hWnd, WM_FPNOTIFY, 0,
                        reinterpret_cast<platform::LPARAM>(RdrAllocSampleRecord(bytes, 3)));
  platform::SendMessage(hWnd, WM_FPNOTIFY, 0, 0);  // no record: nothing to hand on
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
class ClosingCommand : public service::CCommand {
 public:
  ClosingCommand(service::CSockSensor& s, platform::HWND w, platform::HWND main, bool* deleted)
      : CCommand(service::kCmdVerify, s, w), main_(main), deleted_(deleted) {}
  ~ClosingCommand() override { *deleted_ = true; }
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
  server->SetCommand(
      std::make_unique<ClosingCommand>(server->Sock(), server->Window(), main, &deleted));
  platform::SendMessage(server->Window(), WM_FPNOTIFY, 5, 0);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(platform::IsWindow(main));
  EXPECT_TRUE(WaitClosedByService(c));
}

TEST_F(DispatchTest, BaseCommandRepliesTouchAndTracesSamples) {
  auto c = Connect();
  service::CServer* server = Server();
  ASSERT_NE(server, nullptr);
  server->SetCommand(
      std::make_unique<service::CCommand>(service::kCmdVerify, server->Sock(), server->Window()));
  platform::SendMessage(server->Window(), WM_FPNOTIFY, 0,
                        reinterpret_cast<platform::LPARAM>(RdrAllocSampleRecord(nullptr, 0)));
  platform::SendMessage(server->Window(), WM_FPNOTIFY, 5, 0);
  Bytes touched = {'1', '4', 0, 0};
  EXPECT_EQ(Replies(c, 1), std::vector<Bytes>{touched});
  EXPECT_EQ(CountLines("[CCommand.OnSample]"), 1);
}

}  // namespace
}  // namespace servicetest
