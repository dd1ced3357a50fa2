#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cmensaje/cipher.h"
#include "cmensaje/yenc.h"
#include "cmensaje/zstream.h"
#include "dialog225.h"
#include "dlg_master.h"
#include "estacion.h"
#include "mensaje.h"
#include "platform/user_prompt.h"
#include "platform/window.h"
#include "trace_capture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kPass = "frase de prueba para el sobre";

// An accepted answer: status 200 and a body sealed as the service seals it (erc 0, no text).
std::string GoodResponse() {
  const Bytes plain = {0, 0, 0, 0, 0};
  auto z = Comprime({std::span<const std::uint8_t>(plain)});
  EXPECT_TRUE(z.has_value());
  CBuffer c = Encripta(z->Data(), z->Size(), kPass);
  CBuffer t = yEncode(c.Data(), c.Size());
  const std::string body = std::string(kResponseTag) + std::string(t.View());
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A POSIX file descriptor closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// A local listener driven by the test's event loop: it accepts every connection, reads what
// comes, and answers the first bytes of each connection with `answer` (nothing when empty), or
// closes the connection there when `hangUp`.
class Listener {
 public:
  explicit Listener(std::string answer, bool hangUp = false)
      : answer_(std::move(answer)), hangUp_(hangUp) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_.Get(), 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    accept_ = std::make_unique<QSocketNotifier>(fd_.Get(), QSocketNotifier::Read);
    QObject::connect(accept_.get(), &QSocketNotifier::activated, [this] { Accept(); });
  }
  std::uint16_t Port() const { return port_; }
  int Accepted() const { return static_cast<int>(peers_.size()); }
  // Runs when the first bytes of a connection arrive, before any answer.
  std::function<void()> OnRequest;

 private:
  struct Peer {
    std::unique_ptr<Fd> fd;
    std::unique_ptr<QSocketNotifier> notifier;
    bool answered = false;
  };
  void Accept() {
    int c = ::accept(fd_.Get(), nullptr, nullptr);
    if (c < 0) return;
    auto peer = std::make_unique<Peer>();
    peer->fd = std::make_unique<Fd>(c);
    peer->notifier = std::make_unique<QSocketNotifier>(c, QSocketNotifier::Read);
    Peer* p = peer.get();
    QObject::connect(p->notifier.get(), &QSocketNotifier::activated, [this, p] { Read(*p); });
    peers_.push_back(std::move(peer));
  }
  void Read(Peer& p) {
    char buf[4096];
    ssize_t n = ::recv(p.fd->Get(), buf, sizeof buf, 0);
    if (n <= 0) {
      p.notifier->setEnabled(false);
      return;
    }
    if (hangUp_) {
      p.notifier->setEnabled(false);
      ::shutdown(p.fd->Get(), SHUT_RDWR);
      return;
    }
    if (p.answered) return;
    p.answered = true;
    if (OnRequest) OnRequest();
    if (answer_.empty()) return;
    EXPECT_EQ(::send(p.fd->Get(), answer_.data(), answer_.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(answer_.size()));
  }

  Fd fd_{::socket(AF_INET, SOCK_STREAM, 0)};
  std::string answer_;
  bool hangUp_ = false;
  std::uint16_t port_ = 0;
  std::unique_ptr<QSocketNotifier> accept_;
  std::vector<std::unique_ptr<Peer>> peers_;
};

// A loopback port where nothing listens: connections to it are refused.
std::uint16_t RefusingPort() {
  Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

std::string Local(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

// A message for the servers of the fixture, and the prompts the exchange shows.
class Exchange : public ::testing::Test {
 protected:
  Exchange() {
    platform::SetUserPromptHandler([this](const platform::UserPrompt& p) {
      if (p.kind == platform::UserPrompt::Kind::kMessageBox) prompts_.push_back(p);
      return platform::IDOK;
    });
  }
  ~Exchange() override { platform::SetUserPromptHandler({}); }

  std::unique_ptr<CMensaje> Message() {
    CMsgRoute route{"dbtest3", servers_, proxy_, kPass, 0};
    auto msg = std::make_unique<CMensaje>(route, est_, 2, "check", std::span<const std::uint8_t>{});
    EXPECT_TRUE(msg->Ready());
    return msg;
  }
  int Run(int timeOut, int attemptSeconds = 10) {
    auto msg = Message();
    int code = MakeRunExchange({servers_, proxy_, attemptSeconds})(*msg, timeOut, "DedalSvc");
    msExchange_ = msg->msExchange;
    return code;
  }
  // Presses the visible "Cancelar" once the exchange has run for a while.
  static void CancelSoon() {
    QTimer::singleShot(300, [] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (auto* b = w->findChild<QPushButton*>(QStringLiteral("1045"))) b->click();
      }
    });
  }
  // The texts of the message boxes; the exchange's own boxes (all from `from` on) carry its
  // caption and are top-most error boxes.
  std::vector<std::string> Texts(std::size_t from = 0) const {
    std::vector<std::string> t;
    for (std::size_t i = 0; i < prompts_.size(); ++i) {
      if (i >= from) {
        EXPECT_EQ(prompts_[i].caption, "ZENTRAVA32");
        EXPECT_EQ(prompts_[i].flags, platform::MB_ICONERROR | platform::MB_TOPMOST);
      }
      t.push_back(prompts_[i].text);
    }
    return t;
  }

  CServList servers_;
  CServ* proxy_ = nullptr;
  CEstacion est_{"DedalSvc", "1.2.3"};
  std::vector<platform::UserPrompt> prompts_;
  std::int32_t msExchange_ = -1;
};

TEST_F(Exchange, AcceptedAnswerEndsWithZeroAndRecordsItsDuration) {
  Listener server(GoodResponse());
  servers_.Parse(Local(server.Port()));
  EXPECT_EQ(Run(5), CDlgMaster::kAccepted);
  EXPECT_GE(msExchange_, 0);
  EXPECT_EQ(server.Accepted(), 1);
  EXPECT_TRUE(prompts_.empty());
}

TEST_F(Exchange, RefusedServerFailsOverSilentlyAndTheNextExchangeStartsThere) {
  Listener second(GoodResponse());
  servers_.Parse(Local(RefusingPort()) + "," + Local(second.Port()));
  EXPECT_EQ(Run(5), CDlgMaster::kAccepted);
  EXPECT_TRUE(prompts_.empty());
  EXPECT_EQ(servers_.CurrentIndex(), 1u);
  EXPECT_EQ(Run(5), CDlgMaster::kAccepted);
  EXPECT_EQ(servers_.CurrentIndex(), 1u);
  EXPECT_EQ(second.Accepted(), 2);
}

TEST_F(Exchange, LastServerRefusingEndsWithThree) {
  servers_.Parse(Local(RefusingPort()));
  EXPECT_EQ(Run(5), CDlgMaster::kFailed);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0].rfind("Error en conexi\xF3n a '127.0.0.1:", 0), 0u) << Texts()[0];
}

// Once connected without a proxy the answer limit holds, and no other server is tried.
TEST_F(Exchange, SilentOrRejectedAnswersEndWithTwoAfterTheAnswerLimit) {
  struct Case {
    const char* name;
    std::string answer;
    bool hangUp;
  };
  const Case cases[] = {
      {"silent", "", false},
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false},
      {"closes", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.clear();
    Listener first(c.answer, c.hangUp);
    Listener second(GoodResponse());
    servers_.Parse(Local(first.Port()) + "," + Local(second.Port()));
    EXPECT_EQ(Run(1), CDlgMaster::kNoAnswer);
    EXPECT_EQ(second.Accepted(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"No hay comunicaci\xF3n con servidor Zentrava"});
  }
}

// The window names the server it talks to, shows the elapsed seconds in tenths, and the trace
// follows the attempts.
TEST_F(Exchange, WindowAndTraceFollowTheAttempts) {
  const std::uint16_t refusing = RefusingPort();
  Listener silent("");
  servers_.Parse(Local(refusing) + "," + Local(silent.Port()));
  auto msg = Message();
  TraceCapture trace;
  CDlgMaster dlg({servers_, nullptr, 10}, *msg, 1);
  EXPECT_EQ(dlg.Run("DedalSvc"), CDlgMaster::kNoAnswer);
  const auto lines = trace.Lines();
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("CDlgMaster::OnInitDialog"));
  EXPECT_TRUE(has("onStart: contactando a " + Local(refusing) + " ..."));
  EXPECT_TRUE(has("onStart: contactando a " + Local(silent.Port()) + " ..."));
  EXPECT_TRUE(has("onConnect: enviando mensaje a " + Local(silent.Port()) + " ..."));
  EXPECT_TRUE(has("---> TimeOut !!!!"));
  EXPECT_EQ(dlg.IdServ(), Local(silent.Port()));
  ASSERT_NE(dlg.Widget(), nullptr);
  EXPECT_EQ(dlg.Widget()->Text(dialogs::kIdMessage),
            "enviando mensaje a " + Local(silent.Port()) + " ...");
  // It ends once a whole second has passed: the display reads at least 1.0, in tenths.
  const std::string shown = dlg.Widget()->Text(dialogs::kIdCounter);
  ASSERT_EQ(shown.size(), 3u) << shown;
  EXPECT_EQ(shown[1], '.');
  EXPECT_GE(shown[0], '1');
}

TEST_F(Exchange, Status999EndsWithTwoAtOnce) {
  Listener server("HTTP/1.1 999 Fuera de servicio\r\nContent-Length: 0\r\n\r\n");
  servers_.Parse(Local(server.Port()));
  EXPECT_EQ(Run(30), CDlgMaster::kNoAnswer);
  EXPECT_TRUE(prompts_.empty());
}

TEST_F(Exchange, InterimAnswerIsDroppedAndTheFinalOneAccepted) {
  Listener server("HTTP/1.1 100 Continue\r\n\r\n" + GoodResponse());
  servers_.Parse(Local(server.Port()));
  EXPECT_EQ(Run(5), CDlgMaster::kAccepted);
}

TEST_F(Exchange, CancelButtonEndsWithOne) {
  Listener server("");
  servers_.Parse(Local(server.Port()));
  CancelSoon();
  EXPECT_EQ(Run(30), CDlgMaster::kCancelled);
  EXPECT_TRUE(prompts_.empty());
}

TEST_F(Exchange, NoServerEndsWithThreeAndItsMessage) {
  servers_.Parse("");
  EXPECT_EQ(Run(5), CDlgMaster::kFailed);
  EXPECT_EQ(Texts(), std::vector<std::string>{"No hay servidores definidos!"});
}

TEST_F(Exchange, UnresolvableNameShowsTwoMessagesAndTriesNoOtherServer) {
  Listener second(GoodResponse());
  servers_.Parse("nohost.invalid:8080," + Local(second.Port()));
  EXPECT_EQ(Run(5), CDlgMaster::kFailed);
  auto texts = Texts(1);  // the first box is the resolver's own
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("IP de host 'nohost.invalid' no encontrada: ", 0), 0u) << texts[0];
  EXPECT_EQ(texts[1], "Host no encontrado: 'nohost.invalid', port='8080'");
  EXPECT_EQ(second.Accepted(), 0);
}

// Through a proxy every attempt has the attempt limit and a time-out moves on to the next
// server of the list; after the last one the exchange ends with two.
TEST_F(Exchange, SilentProxyTriesEveryServerThenEndsWithTwo) {
  Listener proxy("");
  CServ p("127.0.0.1", std::to_string(proxy.Port()));
  proxy_ = &p;
  servers_.Parse("uno.example,dos.example");
  EXPECT_EQ(Run(30, 1), CDlgMaster::kNoAnswer);
  EXPECT_EQ(proxy.Accepted(), 2);
  EXPECT_EQ(Texts(), std::vector<std::string>{"No hay comunicaci\xF3n con servidor Zentrava"});
}

TEST_F(Exchange, ProxyServerErrorMovesOnThenEndsWithThree) {
  Listener proxy("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
  CServ p("127.0.0.1", std::to_string(proxy.Port()));
  proxy_ = &p;
  servers_.Parse("uno.example,dos.example");
  EXPECT_EQ(Run(30), CDlgMaster::kFailed);
  EXPECT_EQ(proxy.Accepted(), 2);
  EXPECT_EQ(Texts(),
            std::vector<std::string>{"Error en conexi\xF3n a 'dos.example': 502 Bad Gateway"});
}

// A quit of the program while the exchange runs cancels it and still reaches the loop below.
TEST_F(Exchange, ForeignQuitCancelsAndIsPassedOn) {
  Listener server("");
  servers_.Parse(Local(server.Port()));
  int code = -1;
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(300, [] { platform::PostQuitMessage(7); });
    code = Run(30);
  });
  EXPECT_EQ(platform::RunMessageLoop(), 7);
  EXPECT_EQ(code, CDlgMaster::kCancelled);
}

// A connection that fails at once (TCP to a multicast address is refused by the system before
// any packet leaves) ends the exchange with three, without a box and without failing over.
TEST_F(Exchange, ImmediateConnectFailureEndsWithThreeWithoutFailover) {
  Listener second(GoodResponse());
  servers_.Parse("224.0.0.1:80," + Local(second.Port()));
  TraceCapture trace;
  EXPECT_EQ(Run(5), CDlgMaster::kFailed);
  const auto lines = trace.Lines();
  EXPECT_TRUE(prompts_.empty());
  EXPECT_EQ(second.Accepted(), 0);
  EXPECT_EQ(servers_.CurrentIndex(), 0u);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "-->CSocket.OpenAsClie: erc connect=" + std::to_string(platform::WSAENETUNREACH)),
      lines.end());
}

// A peer that takes the connection and then resets it while the request is still going out: the
// send fails, which is only traced, and the attempt runs into its answer limit.
TEST_F(Exchange, SendFailureIsTracedAndEndsByTheAnswerLimit) {
  Fd listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener.Get(), 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&a), &len);
  // The peer runs on its own thread: the sender blocks this one while the peer does not read.
  // It resets the connection once the first request bytes have arrived, so the connection
  // itself is reported as made.
  std::thread peer([&listener] {
    pollfd incoming{listener.Get(), POLLIN, 0};
    if (::poll(&incoming, 1, 30000) != 1) return;  // a guard: the test must not hang
    Fd c(::accept(listener.Get(), nullptr, nullptr));
    if (c.Get() < 0) return;
    pollfd p{c.Get(), POLLIN, 0};
    ::poll(&p, 1, 30000);
    linger reset{1, 0};
    ::setsockopt(c.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  });
  servers_.Parse(Local(ntohs(a.sin_port)));
  auto msg = Message();
  // Far more than the socket buffers of both ends hold, so the send is still going on when the
  // reset comes.
  msg->AppendBytes(Bytes(32u << 20, 'x'));
  TraceCapture trace;
  const int code = MakeRunExchange({servers_, nullptr, 10})(*msg, 1, "DedalSvc");
  const std::string text = trace.Text();
  peer.join();
  EXPECT_EQ(code, CDlgMaster::kNoAnswer);
  EXPECT_NE(text.find("--> Error en CSocket::Xmt"), std::string::npos);
  EXPECT_EQ(Texts(), std::vector<std::string>{"No hay comunicaci\xF3n con servidor Zentrava"});
}

// The exchange's window destroyed by someone else ends it as cancelled (one), whether it was
// still connecting or already waiting; an answer arriving afterwards finds no window.
TEST_F(Exchange, WindowDestroyedFromElsewhereEndsAsCancelled) {
  for (const bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "waiting" : "connecting");
    Listener server(GoodResponse());
    servers_.Parse(Local(server.Port()));
    auto msg = Message();
    CDlgMaster dlg({servers_, nullptr, 10}, *msg, 30);
    platform::HWND destroyed = 0;
    auto destroy = [&dlg, &destroyed] {
      destroyed = dlg.Window();
      EXPECT_TRUE(platform::DestroyWindow(destroyed));
    };
    if (waiting)
      server.OnRequest = destroy;
    else
      QTimer::singleShot(0, destroy);
    EXPECT_EQ(dlg.Run("DedalSvc"), CDlgMaster::kCancelled);
    EXPECT_NE(destroyed, 0u);
    EXPECT_FALSE(platform::IsWindow(destroyed));
    EXPECT_TRUE(prompts_.empty());
    // Let what is still under way arrive while the dialog object lives.
    QCoreApplication::processEvents();
  }
}

// A clock tick never comes before its second has passed, so a one-second limit ends the
// exchange at the first tick, not one tick later.
TEST_F(Exchange, OneSecondLimitEndsAtTheFirstTick) {
  Listener server("");
  servers_.Parse(Local(server.Port()));
  auto msg = Message();
  CDlgMaster dlg({servers_, nullptr, 10}, *msg, 1);
  // Every value the elapsed-time display takes, in order.
  std::vector<std::string> shown;
  auto look = [&] {
    if (!dlg.Widget()) return;
    const std::string text = dlg.Widget()->Text(dialogs::kIdCounter);
    if (text != "0" && (shown.empty() || shown.back() != text)) shown.push_back(text);
  };
  QTimer watch;
  watch.setTimerType(Qt::PreciseTimer);
  QObject::connect(&watch, &QTimer::timeout, look);
  watch.start(5);
  EXPECT_EQ(dlg.Run("DedalSvc"), CDlgMaster::kNoAnswer);
  look();
  ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
  EXPECT_EQ(shown[0].rfind("1.", 0), 0u) << shown[0];
}

}  // namespace
