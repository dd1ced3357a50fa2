// The large transfer over real loopback connections: one frame through the connection's output
// queue, in order with the replies made around it; the ways the dialog ends (sent, cancelled,
// timed out, the peer's close, a quit, the connection's end); the reader notifications held
// meanwhile; and the sending options of accepted connections.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <regex>

#include "command.h"
#include "dlg_blob.h"
#include "fpreader/rdr.h"
#include "platform/user_prompt.h"
#include "service_fixture.h"

namespace servicetest {
namespace {

using dedalctl::Frame;

constexpr platform::UINT kRunJob = platform::WM_APP + 0x60;

const std::string kShortVerify = "03";  // answered "04Error -101"
const Bytes kReplyShort = Text("04Error -101");
const Bytes kTouched = {'1', '4', 0, 0};
// More than the socket buffers between the service and a client that does not read can take.
constexpr std::size_t kStuckPayload = 8u * 1024 * 1024;

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
  return b;
}

// Runs a job from a window procedure, as the program's handlers run.
class JobWnd : public platform::CWindow {
 public:
  explicit JobWnd(std::function<void()>* job) : job_(job) {}
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) override {
    if (msg == kRunJob && *job_) {
      auto job = std::move(*job_);
      *job_ = nullptr;
      job();
      return 0;
    }
    return CWindow::WndProc(msg, w, l);
  }

 private:
  std::function<void()>* job_;
};

// A command that records what reaches it, in order.
class RecordingCommand : public CCommand {
 public:
  RecordingCommand(CCommandLink& link, platform::HWND hWnd, std::vector<std::string>* events)
      : CCommand(link, hWnd, kCmdVerify), events_(events) {}
  void OnTouch() override {
    events_->push_back("touch");
    CCommand::OnTouch();
  }
  void OnSample(const CSampleRecord& r) override {
    events_->push_back("sample " + std::to_string(r.nBytes));
  }

 private:
  std::vector<std::string>* events_;
};

class BlobTransferTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (!platform::IsWindowClassRegistered("TestJob")) platform::RegisterWindowClass("TestJob");
    jobWnd = platform::CreateWindow<JobWnd>("TestJob", "", 0, &job);
    previousPrompt = platform::SetUserPromptHandler([this](const platform::UserPrompt& p) {
      if (p.kind == platform::UserPrompt::Kind::kBeep) beeps.push_back(p.flags);
      return 0;
    });
    settings.ShowBusy = [this](bool busy) { busyCalls.push_back(busy); };
    Start();
  }
  void TearDown() override {
    watchers.clear();
    platform::SetUserPromptHandler(previousPrompt);
    platform::DestroyWindow(jobWnd);
    ServiceTest::TearDown();
  }

  // XmtBlob on a connection, from a window procedure; its result. The watchers set up for the
  // transfer stop when the outermost one is over.
  int Transfer(service::CServer* server, const Bytes& payload) {
    int result = -1;
    job = [&] { result = server->XmtBlob(payload); };
    ++transfers;
    platform::SendMessage(jobWnd, kRunJob, 0, 0);
    if (--transfers == 0) watchers.clear();
    return result;
  }
  // Runs `action` once, from the message loop, as soon as `ready` holds.
  void When(std::function<bool()> ready, std::function<void()> action) {
    auto timer = std::make_unique<QTimer>();
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, [t, ready, action] {
      if (!ready()) return;
      t->stop();
      action();
    });
    t->start(2);
    watchers.push_back(std::move(timer));
  }
  // Reads the client on the loop's timer while `*reading` is set, at most `step` bytes a tick.
  void ReadSlowly(dedalctl::Connection& c, std::size_t step, const bool* reading) {
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [&c, step, reading] {
      if (!*reading) return;
      Bytes buf(step);
      ssize_t n = ::recv(c.Fd(), buf.data(), buf.size(), MSG_DONTWAIT);
      if (n > 0) c.Reader().Feed(std::span(buf.data(), static_cast<std::size_t>(n)));
    });
    timer->start(1);
    watchers.push_back(std::move(timer));
  }
  // A client that reads only when a test lets it: the service's socket buffers and the
  // client's take a few MiB at most, so a frame of kStuckPayload waits in the service's queue.
  dedalctl::Connection SlowClient() { return Connect(); }
  // A control of the transfer dialog on the screen.
  template <class T>
  static T* Control(int id) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (auto* found = w->findChild<T*>(QString::number(id))) return found;
    }
    return nullptr;
  }
  bool ConnectionGone(platform::HWND hConn) {
    return PumpUntil([&] { return !platform::IsWindow(hConn); });
  }

  platform::HWND jobWnd = 0;
  std::function<void()> job;
  int transfers = 0;
  std::vector<std::unique_ptr<QTimer>> watchers;
  platform::UserPromptHandler previousPrompt;
  std::vector<unsigned> beeps;
  std::vector<bool> busyCalls;
};

TEST_F(BlobTransferTest, FrameLeavesWholeAndInOrderWithTheRepliesMadeBeforeAndDuringIt) {
  auto c = SlowClient();
  service::CServer* server = Server();
  ASSERT_NE(server, nullptr);
  const Bytes payload = Pattern(kStuckPayload);
  bool reading = false;
  ReadSlowly(c, 64 * 1024, &reading);
  bool frameStillQueued = false;
  When([&] { return server->InTransfer(); },
       [&] {
         frameStillQueued = server->Sock().PendingOutput() > 0;
         server->Sock().XmtFrame(kTouched);
         Send(c, Frame(kShortVerify));  // a request of the same connection, answered after
         reading = true;
       });
  ASSERT_EQ(server->Sock().XmtFrame(std::string("11")), 14);
  EXPECT_EQ(Transfer(server, payload), 0);
  EXPECT_TRUE(frameStillQueued) << "the reply made during the transfer had to wait behind it";
  auto got = Replies(c, 4, 20000);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], Text("11"));
  EXPECT_EQ(got[1].size(), payload.size());
  EXPECT_TRUE(got[1] == payload);
  EXPECT_EQ(got[2], kTouched);
  EXPECT_EQ(got[3], kReplyShort);
  EXPECT_TRUE(c.Reader().ReservedAlwaysCC());
  EXPECT_EQ(busyCalls, (std::vector<bool>{true, false}));
  // The socket's events are back with the connection, and the others are served as before.
  Send(c, Frame(kShortVerify));
  EXPECT_EQ(Replies(c, 1), std::vector<Bytes>{kReplyShort});
  auto other = Connect();
  Send(other, Frame(kShortVerify));
  EXPECT_EQ(Replies(other, 1), std::vector<Bytes>{kReplyShort});
  EXPECT_EQ(CountLines("-->CDlgBlob.OnInitDialog"), 1);
  EXPECT_EQ(CountLines("-->CDlgBlob.OnStart"), 1);
  char destructor[64];
  std::snprintf(destructor, sizeof destructor, "-->CDlgBlob.destructor. hPreWnd=%.08X",
                server->Window());
  EXPECT_EQ(CountLines(destructor), 1);
  EXPECT_FALSE(HasLineStarting("--> Error en CDlgBlob::OnWrite"));
}

TEST_F(BlobTransferTest, ClientThatStopsReadingTimesOutAndIsClosedWhileOthersAreServed) {
  settings.BlobTickMs = 20;
  Start();
  auto c = SlowClient();
  auto other = Connect();
  service::CServer* server = Server(0);
  ASSERT_NE(server, nullptr);
  platform::HWND hConn = server->Window();
  bool otherAnsweredDuringTransfer = false;
  Bytes otherReply;
  std::string shownTime;
  When([&] { return server->InTransfer(); }, [&] { Send(other, Frame(kShortVerify)); });
  When(
      [&] {
        other.Pump();
        if (auto f = other.Reader().Next()) otherReply = *f;
        return !otherReply.empty();
      },
      [&] { otherAnsweredDuringTransfer = server->InTransfer(); });
  // The clock replaces the second line's text at the first tick.
  When(
      [&] {
        auto* time = Control<QLabel>(CDlgBlob::kIdTime);
        return time && time->text().at(0).isDigit();
      },
      [&] { shownTime = Control<QLabel>(CDlgBlob::kIdTime)->text().toStdString(); });
  EXPECT_EQ(Transfer(server, Pattern(kStuckPayload)), CDlgBlob::kTimedOut);
  EXPECT_TRUE(otherAnsweredDuringTransfer);
  EXPECT_EQ(otherReply, kReplyShort);
  EXPECT_TRUE(std::regex_match(shownTime, std::regex("[0-9]+\\.[0-9]"))) << shownTime;
  EXPECT_EQ(std::count(beeps.begin(), beeps.end(), platform::MB_ICONERROR), 1);
  EXPECT_EQ(CountLines("-->CDlgBlob::OnTimer"), 1);
  EXPECT_TRUE(
      HasLineStarting("[CSockSensor.Abort] transferencia de 8388608 bytes terminada con 4"));
  EXPECT_TRUE(ConnectionGone(hConn));
  EXPECT_TRUE(WaitClosedByService(c, 20000));
  EXPECT_EQ(busyCalls, (std::vector<bool>{true, false}));
}

// The person cancels with the button, with Escape, or by closing the window.
TEST_F(BlobTransferTest, CancelFromTheDialogGivesOneAndClosesTheConnection) {
  struct Row {
    const char* how;
    std::function<void(QWidget* dialog)> cancel;
  };
  const std::vector<Row> rows = {
      {"button", [](QWidget*) { Control<QPushButton>(CDlgBlob::kIdCancelar)->click(); }},
      {"escape",
       [](QWidget* dialog) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(dialog, &escape);
       }},
      {"close", [](QWidget* dialog) { dialog->close(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    auto c = SlowClient();
    service::CServer* server = Server(platform::ChildWindows(main).size() - 1);
    ASSERT_NE(server, nullptr);
    platform::HWND hConn = server->Window();
    QString title, message, counter, button;
    When([] { return Control<QPushButton>(CDlgBlob::kIdCancelar) != nullptr; },
         [&] {
           auto* cancelar = Control<QPushButton>(CDlgBlob::kIdCancelar);
           QWidget* dialog = cancelar->window();
           title = dialog->windowTitle();
           message = Control<QLabel>(CDlgBlob::kIdMessage)->text();
           counter = Control<QLabel>(CDlgBlob::kIdCounter)->text();
           button = cancelar->text();
           row.cancel(dialog);
         });
    EXPECT_EQ(Transfer(server, Pattern(kStuckPayload)), CDlgBlob::kCancelled);
    EXPECT_EQ(title, QString::fromUtf8("Estamos transfiriendo información..."));
    EXPECT_EQ(message, QString::fromUtf8("Estamos comunicando con el servidor Zentrava."));
    EXPECT_EQ(counter, QString("0"));
    EXPECT_EQ(button, QString("Cancelar"));
    EXPECT_EQ(Control<QPushButton>(CDlgBlob::kIdCancelar), nullptr) << "the dialog is gone";
    EXPECT_TRUE(ConnectionGone(hConn));
    EXPECT_TRUE(WaitClosedByService(c, 20000));
  }
  EXPECT_EQ(CountLines("-->CDlgBlob::OnCancel"), 3);
}

TEST_F(BlobTransferTest, PeerClosingDuringTheTransferCancelsIt) {
  auto c = SlowClient();
  service::CServer* server = Server();
  ASSERT_NE(server, nullptr);
  platform::HWND hConn = server->Window();
  When([&] { return server->InTransfer(); }, [&] { c = dedalctl::Connection(); });
  EXPECT_EQ(Transfer(server, Pattern(kStuckPayload)), CDlgBlob::kCancelled);
  EXPECT_EQ(CountLines("-->CDlgBlob::OnCancel"), 1);
  EXPECT_TRUE(ConnectionGone(hConn));
}

// A quit posted while the dialog runs ends the dialog and still ends the loop below it.
TEST_F(BlobTransferTest, QuitDuringTheTransferEndsItAndReachesTheOuterLoop) {
  auto c = SlowClient();
  service::CServer* server = Server();
  ASSERT_NE(server, nullptr);
  int result = -1;
  job = [&] { result = server->XmtBlob(Pattern(kStuckPayload)); };
  platform::PostMessage(jobWnd, kRunJob, 0, 0);
  When([&] { return server->InTransfer(); }, [] { platform::PostQuitMessage(7); });
  EXPECT_EQ(platform::RunMessageLoop(), 7);
  EXPECT_EQ(result, CDlgBlob::kCancelled);
  EXPECT_TRUE(WaitClosedByService(c, 20000));
}

// The connection's window destroyed during the transfer: the dialog lets the socket go before
// it closes, and what was held for the command is released, not handed on.
TEST_F(BlobTransferTest, ConnectionEndingDuringTheTransferCancelsItAndReleasesWhatWasHeld) {
  auto c = SlowClient();
  service::CServer* server = Server();
  ASSERT_NE(server, nullptr);
  platform::HWND hConn = server->Window();
  std::vector<std::string> events;
  server->NewCommand<RecordingCommand>(&events);
  std::size_t held = 0;
  When([&] { return server->InTransfer(); },
       [&] {
         const std::uint8_t bytes[2] = {1, 2};
         platform::SendMessage(hConn, WM_FPNOTIFY, RDR_WN_FINGER_TOUCHED, 0);
         platform::SendMessage(hConn, WM_FPNOTIFY, RDR_WN_COMPLETED,
                               reinterpret_cast<platform::LPARAM>(RdrAllocSampleRecord(bytes, 2)));
         held = server->HeldNotices();
         platform::DestroyWindow(hConn);
       });
  EXPECT_EQ(Transfer(server, Pattern(kStuckPayload)), CDlgBlob::kCancelled);
  EXPECT_EQ(held, 2u);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(RdrBuffersOutstanding(), 0u);
  EXPECT_FALSE(platform::IsWindow(hConn));
  EXPECT_TRUE(WaitClosedByService(c, 20000));
  EXPECT_EQ(CountLines("-->CDlgBlob.destructor. hPreWnd=00000000"), 1);
}

// Touches and samples that arrive during the transfer reach the command afterwards, oldest
// first, the latest four samples only; one that arrives while they wait goes behind them.
TEST_F(BlobTransferTest, NotificationsHeldDuringTheTransferAreHandedOnInOrderAfterIt) {
  auto c = SlowClient();
  service::CServer* server = Server();
  ASSERT_NE(server, nullptr);
  platform::HWND hConn = server->Window();
  std::vector<std::string> events;
  server->NewCommand<RecordingCommand>(&events);
  bool reading = false;
  ReadSlowly(c, 256 * 1024, &reading);
  std::size_t held = 0;
  std::size_t handedDuringTransfer = 1;
  When([&] { return server->InTransfer(); },
       [&] {
         const std::uint8_t bytes[6] = {};
         for (std::uint32_t n = 1; n <= 6; ++n) {
           platform::SendMessage(hConn, WM_FPNOTIFY, RDR_WN_FINGER_TOUCHED, 0);
           platform::SendMessage(
               hConn, WM_FPNOTIFY, RDR_WN_COMPLETED,
               reinterpret_cast<platform::LPARAM>(RdrAllocSampleRecord(bytes, n)));
         }
         platform::SendMessage(hConn, WM_FPNOTIFY, RDR_WN_FINGER_GONE, 0);  // not for the command
         held = server->HeldNotices();
         handedDuringTransfer = events.size();
         reading = true;
       });
  const Bytes payload = Pattern(kStuckPayload);
  EXPECT_EQ(Transfer(server, payload), CDlgBlob::kSent);
  platform::SendMessage(hConn, WM_FPNOTIFY, RDR_WN_FINGER_TOUCHED, 0);
  EXPECT_EQ(handedDuringTransfer, 0u);
  EXPECT_EQ(held, 8u);
  ASSERT_TRUE(PumpUntil([&] { return events.size() == 9; }));
  EXPECT_EQ(events, (std::vector<std::string>{"touch", "sample 3", "touch", "sample 4", "touch",
                                              "sample 5", "touch", "sample 6", "touch"}));
  EXPECT_EQ(RdrBuffersOutstanding(), 0u);
  EXPECT_EQ(CountLines("[CServer.OnFPNotify] muestra retenida mas antigua liberada (tope 4)"), 2);
  // The command's replies to them follow the frame.
  auto got = Replies(c, 6, 20000);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_TRUE(got[0] == payload);
  for (std::size_t i = 1; i < got.size(); ++i)
    EXPECT_EQ(got[i], kTouched) << i;
}

TEST_F(BlobTransferTest, SecondTransferOnTheSameConnectionIsRefusedWithoutSending) {
  auto c = SlowClient();
  service::CServer* server = Server();
  ASSERT_NE(server, nullptr);
  bool reading = false;
  ReadSlowly(c, 256 * 1024, &reading);
  int second = -1;
  When([&] { return server->InTransfer(); },
       [&] {
         second = Transfer(server, Text("second"));
         reading = true;
       });
  const Bytes payload = Pattern(kStuckPayload);
  EXPECT_EQ(Transfer(server, payload), CDlgBlob::kSent);
  EXPECT_EQ(second, CDlgBlob::kCancelled);
  auto got = Replies(c, 1, 20000);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0] == payload);
  EXPECT_TRUE(RepliesWithin(c, 100).empty());
  EXPECT_EQ(CountLines("[CServer.XmtBlob] ya hay una transferencia en curso en esta conexion"), 1);
  EXPECT_EQ(CountLines("-->CDlgBlob.OnInitDialog"), 1);
}

// A transfer on another connection starts inside the first one's loop; the first ends while
// the second runs above it. Neither takes the other's end for a cancel.
TEST_F(BlobTransferTest, TransfersOnTwoConnectionsNestAndEachEndsOnItsOwn) {
  auto a = SlowClient();
  auto b = SlowClient();
  service::CServer* serverA = Server(0);
  service::CServer* serverB = Server(1);
  ASSERT_NE(serverA, nullptr);
  ASSERT_NE(serverB, nullptr);
  bool readingA = false, readingB = false;
  ReadSlowly(a, 256 * 1024, &readingA);
  ReadSlowly(b, 256 * 1024, &readingB);
  const Bytes payloadA = Pattern(kStuckPayload);
  const Bytes payloadB = Pattern(kStuckPayload + 1);
  int resultB = -1;
  bool aLeftWhileBRan = false;
  When([&] { return serverA->InTransfer(); }, [&] { resultB = Transfer(serverB, payloadB); });
  When([&] { return serverB->InTransfer(); }, [&] { readingA = true; });
  When([&] { return readingA && serverA->Sock().PendingOutput() == 0; },
       [&] {
         aLeftWhileBRan = serverB->InTransfer();
         readingB = true;
       });
  EXPECT_EQ(Transfer(serverA, payloadA), CDlgBlob::kSent);
  EXPECT_EQ(resultB, CDlgBlob::kSent);
  EXPECT_TRUE(aLeftWhileBRan);
  auto gotA = Replies(a, 1, 20000);
  auto gotB = Replies(b, 1, 20000);
  ASSERT_EQ(gotA.size(), 1u);
  ASSERT_EQ(gotB.size(), 1u);
  EXPECT_TRUE(gotA[0] == payloadA);
  EXPECT_TRUE(gotB[0] == payloadB);
}

// The first dialog ends just as a transfer on another connection starts: its end (a quit for
// its own loop) is seen first by the new dialog's loop, which must not take it for its own.
TEST_F(BlobTransferTest, TransferStartingAsAnotherEndsIsNotEndedByIt) {
  auto a = SlowClient();
  auto b = SlowClient();
  service::CServer* serverA = Server(0);
  service::CServer* serverB = Server(1);
  ASSERT_NE(serverA, nullptr);
  ASSERT_NE(serverB, nullptr);
  bool readingB = false;
  ReadSlowly(b, 256 * 1024, &readingB);
  const Bytes payloadB = Pattern(kStuckPayload);
  int resultB = -1;
  When([&] { return serverA->InTransfer(); },
       [&] {
         job = [&] { resultB = serverB->XmtBlob(payloadB); };
         platform::PostMessage(jobWnd, kRunJob, 0, 0);  // ahead of the first dialog's end
         Control<QPushButton>(CDlgBlob::kIdCancelar)->click();
       });
  When([&] { return serverB->InTransfer(); }, [&] { readingB = true; });
  EXPECT_EQ(Transfer(serverA, Pattern(kStuckPayload)), CDlgBlob::kCancelled);
  EXPECT_EQ(resultB, CDlgBlob::kSent);
  auto gotB = Replies(b, 1, 20000);
  ASSERT_EQ(gotB.size(), 1u);
  EXPECT_TRUE(gotB[0] == payloadB);
  EXPECT_TRUE(WaitClosedByService(a, 20000));
}

// ---- sending options of accepted connections ----

class SendingOptionsTest : public ServiceTest {};

TEST_F(SendingOptionsTest, AcceptedConnectionsHaveNoDelayUnlessTheSettingTurnsItOff) {
  for (bool noDelay : {true, false}) {
    SCOPED_TRACE(noDelay);
    settings.NoDelay = noDelay;
    Start();
    auto c = Connect();
    service::CServer* server = Server();
    ASSERT_NE(server, nullptr);
    int value = -1;
    socklen_t len = sizeof value;
    ASSERT_EQ(::getsockopt(server->Sock().Handle(), IPPROTO_TCP, TCP_NODELAY, &value, &len), 0);
    EXPECT_EQ(value != 0, noDelay);
    c = dedalctl::Connection();
    EXPECT_TRUE(PumpUntil([&] { return platform::ChildWindows(main).empty(); }));
  }
}

}  // namespace
}  // namespace servicetest
