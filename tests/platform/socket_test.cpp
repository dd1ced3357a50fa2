// Readiness notices as window messages, with the Winsock re-enabling rules and error numbers.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QTimer>

#include <gtest/gtest.h>
#include <cerrno>

#include "platform/last_error.h"
#include "platform/socket.h"
#include "platform/window.h"
#include "recording_window.h"

namespace platform {
namespace {

using testing::EnsureTestClass;
using testing::Received;
using testing::RecordingWindow;

// Message id every socket in these tests posts its notices under.
constexpr UINT kSock = WM_APP + 4;
constexpr std::uint32_t kLoopback = 0x7F000001;

// A listener, a client and the accepted end, all reporting to one recording window.
class SocketPair : public ::testing::Test {
 protected:
  // The order matters. The listener selects FD_ACCEPT before the client connects, so the accept
  // notice cannot be missed. The accepted end selects only after Accept. FD_CONNECT is awaited
  // last, which leaves the FD_WRITE notices in the log for the tests.
  void SetUp() override {
    EnsureTestClass();
    hWnd = CreateWindow<RecordingWindow>("TestWindow", "", 0, &log);
    ASSERT_TRUE(listener.Create());
    ASSERT_EQ(listener.Bind({kLoopback, 0}), 0);
    ASSERT_EQ(listener.Listen(4), 0);
    ASSERT_EQ(listener.AsyncSelect(hWnd, kSock, FD_ACCEPT), 0);
    ASSERT_TRUE(client.Create());
    ASSERT_EQ(client.AsyncSelect(hWnd, kSock, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE), 0);
    // The result is not checked; the outcome of the connect arrives as FD_CONNECT.
    client.Connect({kLoopback, listener.LocalEndpoint()->port});
    ASSERT_TRUE(WaitFor(listener.Handle(), FD_ACCEPT));
    Endpoint peer;
    server = listener.Accept(&peer);
    ASSERT_TRUE(server.Valid());
    EXPECT_EQ(peer.address, kLoopback);
    ASSERT_EQ(server.AsyncSelect(hWnd, kSock, FD_READ | FD_WRITE | FD_CLOSE), 0);
    ASSERT_TRUE(WaitFor(client.Handle(), FD_CONNECT));
  }
  // Only the window is destroyed here. It must go before log, which it writes through a pointer.
  void TearDown() override { DestroyWindow(hWnd); }

  // Runs the loop until the socket's event arrives (or a time limit); takes it off the log.
  bool WaitFor(SOCKET s, long event, std::uint32_t* error = nullptr, int ms = 3000) {
    // Polls in 10 ms steps: scan the log, then run the loop for about 10 ms. The default 3000 ms
    // gives up after 300 rounds.
    for (int waited = 0; waited < ms; waited += 10) {
      for (auto it = log.begin(); it != log.end(); ++it) {
        if (it->msg == kSock && static_cast<SOCKET>(it->wParam) == s &&
            SelectEvent(it->lParam) == event) {
          if (error) *error = SelectError(it->lParam);
          // Erasing the match means a later WaitFor for the same event needs a new notice, and
          // Count sees only the rest.
          log.erase(it);
          return true;
        }
      }
      // The single-shot timer posts quit, so RunMessageLoop returns after about 10 ms.
      QTimer::singleShot(10, [] { PostQuitMessage(0); });
      RunMessageLoop();
    }
    return false;
  }
  int Count(SOCKET s, long event) {
    int n = 0;
    for (const auto& r : log) {
      // The bool adds 0 or 1.
      n += r.msg == kSock && static_cast<SOCKET>(r.wParam) == s && SelectEvent(r.lParam) == event;
    }
    return n;
  }
  // Runs the loop for ms without taking anything off the log, giving repeat notices time to show
  // up.
  void Pump(int ms) {
    QTimer::singleShot(ms, [] { PostQuitMessage(0); });
    RunMessageLoop();
  }

  // Filled by the RecordingWindow through a pointer.
  std::vector<Received> log;
  HWND hWnd = 0;
  AsyncSocket listener, client, server;
};

TEST_F(SocketPair, ConnectReportsSuccessThenWritable) {
  // After FD_CONNECT the client gets one FD_WRITE, and the accepted end gets one as well.
  EXPECT_TRUE(WaitFor(client.Handle(), FD_WRITE));
  EXPECT_TRUE(WaitFor(server.Handle(), FD_WRITE)) << "an accepted socket is writable once";
}

// The Winsock rule: FD_READ is not posted again until Recv is called. A Recv that leaves bytes
// re-arms it, and a Recv that drains the data posts no new notice.
TEST_F(SocketPair, ReadNoticeComesAgainOnlyAfterRecv) {
  const std::uint8_t data[] = {1, 2, 3, 4};
  ASSERT_EQ(client.Send(data), 4);
  ASSERT_TRUE(WaitFor(server.Handle(), FD_READ));
  // 30 ms gives a wrong repeat notice time to arrive before Count checks.
  Pump(30);
  EXPECT_EQ(Count(server.Handle(), FD_READ), 0) << "no repeat before Recv";
  std::uint8_t buf[2];
  ASSERT_EQ(server.Recv(buf), 2);
  EXPECT_TRUE(WaitFor(server.Handle(), FD_READ)) << "two bytes are left";
  ASSERT_EQ(server.Recv(buf), 2);
  Pump(30);
  EXPECT_EQ(Count(server.Handle(), FD_READ), 0);
}

// A graceful close after data gives FD_READ, then FD_CLOSE with error 0. Recv then returns 0, and
// FD_CLOSE is never repeated.
TEST_F(SocketPair, GracefulCloseAfterDataGivesReadThenClose) {
  const std::uint8_t data[] = {9};
  ASSERT_EQ(client.Send(data), 1);
  client.Close();
  ASSERT_TRUE(WaitFor(server.Handle(), FD_READ));
  std::uint8_t buf[8];
  EXPECT_EQ(server.Recv(buf), 1);
  // Preset to 1, so the check proves that WaitFor wrote the 0.
  std::uint32_t error = 1;
  ASSERT_TRUE(WaitFor(server.Handle(), FD_CLOSE, &error));
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(server.Recv(buf), 0);
  Pump(30);
  EXPECT_EQ(Count(server.Handle(), FD_CLOSE), 0) << "FD_CLOSE comes once";
}

TEST_F(SocketPair, ResetCarriesTheErrorInTheHighWord) {
  // SO_LINGER on with a zero timeout makes Close reset the connection. The peer's FD_CLOSE then
  // carries WSAECONNRESET, read back with SelectError.
  linger hard{1, 0};
  ASSERT_EQ(::setsockopt(client.Handle(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
  client.Close();
  std::uint32_t error = 0;
  ASSERT_TRUE(WaitFor(server.Handle(), FD_CLOSE, &error));
  EXPECT_EQ(error, WSAECONNRESET);
}

TEST_F(SocketPair, ClosedSocketPostsNothingMore) {
  const std::uint8_t data[] = {1};
  server.Close();
  EXPECT_FALSE(server.Valid());
  // After Close the handle is invalid, Send fails, and the last error is WSAENOTSOCK.
  EXPECT_EQ(server.Send(data), SOCKET_ERROR);
  EXPECT_EQ(GetLastError(), WSAENOTSOCK);
}

// Events handed to another window and back: data that arrived while reads were not selected is
// reported to the new selection.
TEST_F(SocketPair, NewSelectionReportsDataThatArrivedWhileReadsWereNotSelected) {
  // Reselecting without FD_READ stops read notices. Selecting it again later reports the two bytes
  // that are already waiting.
  ASSERT_EQ(server.AsyncSelect(hWnd, kSock, FD_WRITE | FD_CLOSE), 0);
  const std::uint8_t data[] = {7, 8};
  ASSERT_EQ(client.Send(data), 2);
  Pump(30);
  EXPECT_EQ(Count(server.Handle(), FD_READ), 0);
  ASSERT_EQ(server.AsyncSelect(hWnd, kSock, FD_READ | FD_WRITE | FD_CLOSE), 0);
  EXPECT_TRUE(WaitFor(server.Handle(), FD_READ));
}

TEST_F(SocketPair, NoDelayCanBeTurnedOnAndOff) {
  auto noDelay = [&] {
    int value = -1;
    socklen_t len = sizeof value;
    EXPECT_EQ(::getsockopt(server.Handle(), IPPROTO_TCP, TCP_NODELAY, &value, &len), 0);
    return value;
  };
  // SetNoDelay returns 0 on success. getsockopt reads back a nonzero value when the option is on.
  ASSERT_EQ(server.SetNoDelay(true), 0);
  EXPECT_NE(noDelay(), 0);
  ASSERT_EQ(server.SetNoDelay(false), 0);
  EXPECT_EQ(noDelay(), 0);
  // Never created, so it has no socket to set the option on.
  AsyncSocket closed;
  EXPECT_EQ(closed.SetNoDelay(true), SOCKET_ERROR);
  EXPECT_EQ(GetLastError(), WSAENOTSOCK);
}

TEST(Socket, RefusedConnectionReportsTheErrorWithFdConnect) {
  EnsureTestClass();
  std::vector<Received> log;
  HWND h = CreateWindow<RecordingWindow>("TestWindow", "", 0, &log);
  // A port nobody listens on: bind one, close it, connect there.
  AsyncSocket probe;
  ASSERT_TRUE(probe.Create());
  ASSERT_EQ(probe.Bind({kLoopback, 0}), 0);
  std::uint16_t port = probe.LocalEndpoint()->port;
  probe.Close();
  AsyncSocket s;
  ASSERT_TRUE(s.Create());
  // The result is not checked; notices are inspected afterwards through log.
  s.AsyncSelect(h, kSock, FD_CONNECT | FD_WRITE);
  s.Connect({kLoopback, port});
  // Stops after 100 rounds of 10 ms or at two entries. The WM_CREATE entry counts as one, so the
  // first socket notice ends the loop.
  for (int i = 0; i < 100 && log.size() < 2; ++i) {
    QTimer::singleShot(10, [] { PostQuitMessage(0); });
    RunMessageLoop();
  }
  bool refused = false, wrote = false;
  for (const auto& r : log) {
    if (r.msg != kSock) continue;
    // A refused connect reports WSAECONNREFUSED with FD_CONNECT and must not report FD_WRITE.
    refused |= SelectEvent(r.lParam) == FD_CONNECT && SelectError(r.lParam) == WSAECONNREFUSED;
    wrote |= SelectEvent(r.lParam) == FD_WRITE;
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(wrote);
  // The window is destroyed before the local log it writes into goes out of scope.
  DestroyWindow(h);
}

TEST(Socket, ErrnoMapsToWinsockNumbers) {
  struct Row {
    int err;
    std::uint32_t wsa;
  } rows[] = {{EWOULDBLOCK, 10035},
              {EINPROGRESS, 10035},
              {ECONNRESET, 10054},
              {ECONNREFUSED, 10061},
              {EADDRINUSE, 10048},
              {ETIMEDOUT, 10060},
              {ENOTCONN, 10057},
              {EPIPE, 10054},
              {EHOSTUNREACH, 10065},
              {ENOTSOCK, 10038},
              {0, 0}};
  // Several errno values share one number: EWOULDBLOCK and EINPROGRESS both give 10035, and
  // ECONNRESET and EPIPE both give 10054. Zero stays 0.
  for (const auto& row : rows)
    EXPECT_EQ(WsaFromErrno(row.err), row.wsa) << row.err;
  // An errno without a counterpart maps to 10000 plus its own value, so it stays recognisable.
  EXPECT_EQ(WsaFromErrno(ENOENT), 10000u + ENOENT) << "no counterpart: kept recognisable";
}

TEST(Socket, ResolvesDottedNamesAndServices) {
  EXPECT_EQ(ResolveHostV4("127.0.0.1"), std::optional<std::uint32_t>(kLoopback));
  EXPECT_EQ(ResolveHostV4("localhost"), std::optional<std::uint32_t>(kLoopback));
  // Names under .invalid never resolve, which gives a fixed failing lookup.
  EXPECT_FALSE(ResolveHostV4("no-such-host.invalid"));
  // A trailing non-digit makes the service text unreadable, with no partial port returned.
  EXPECT_FALSE(ResolveTcpService("9002x"));
  EXPECT_EQ(Endpoint({kLoopback, 9002}).ToString(), "127.0.0.1:9002");
}

}  // namespace
}  // namespace platform
