// The client side of CSocket against a listener on loopback: the connection's result, data both
// ways, the peer's orderly close, and the trace lines.

#include <poll.h>
#include <sys/socket.h>

#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../platform/recording_window.h"
#include "csocket.h"
#include "platform/last_error.h"
#include "platform/window.h"
#include "socket_messages.h"
#include "trace_capture.h"

namespace {

using platform::testing::Received;
using platform::testing::RecordingWindow;

// Distinct message numbers let WaitEvent tell the listener's, the client's read and the accepted
// peer's notices apart, since all go to the one window.
constexpr platform::UINT kAccept = platform::WM_APP + 1;
constexpr platform::UINT kRead = platform::WM_APP + 3;
constexpr platform::UINT kPeer = platform::WM_APP + 4;
constexpr std::uint32_t kLoopback = 0x7F000001;

// A view over the string's own storage with no copy, valid only while that string lives.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A listener on loopback; every notice goes to one recording window.
class ClientSocket : public ::testing::Test {
 protected:
  // Binding to port 0 lets the system pick a free port, read back into `port` for the tests to
  // connect to.
  void SetUp() override {
    platform::testing::EnsureTestClass();
    hWnd = platform::CreateWindow<RecordingWindow>("TestWindow", "", 0, &log);
    ASSERT_TRUE(listener.Create());
    ASSERT_EQ(listener.Bind({kLoopback, 0}), 0);
    ASSERT_EQ(listener.Listen(4), 0);
    ASSERT_EQ(listener.AsyncSelect(hWnd, kAccept, platform::FD_ACCEPT), 0);
    port = listener.LocalEndpoint()->port;
  }
  void TearDown() override { platform::DestroyWindow(hWnd); }

  // Runs the loop until a message matching `want` arrives (or a safety limit); takes it off the
  // log and returns it.
  template <typename Pred>
  std::optional<Received> WaitFor(Pred want) {
    // 300 rounds of about 10 ms each bound the wait to roughly three seconds before nullopt.
    for (int round = 0; round < 300; ++round) {
      // The whole log is scanned each round, so a match that arrived behind other messages is
      // still found. Only the first match is erased, so an identical later message can be waited
      // for again.
      for (auto it = log.begin(); it != log.end(); ++it) {
        if (want(*it)) {
          Received r = *it;
          log.erase(it);
          return r;
        }
      }
      // The single-shot quit ends the nested loop after about 10 ms so the log can be rescanned.
      // The scan runs first, so a message already logged returns without running the loop.
      QTimer::singleShot(10, [] { platform::PostQuitMessage(0); });
      platform::RunMessageLoop();
    }
    return std::nullopt;
  }
  std::optional<Received> WaitEvent(platform::UINT msg, long event) {
    return WaitFor([&](const Received& r) {
      return r.msg == msg && platform::SelectEvent(r.lParam) == event;
    });
  }
  // Uses EXPECT rather than ASSERT because the function returns a value. On failure it hands back
  // an invalid socket and the test goes on.
  platform::AsyncSocket AcceptPeer() {
    EXPECT_TRUE(WaitEvent(kAccept, platform::FD_ACCEPT));
    platform::AsyncSocket s = listener.Accept();
    EXPECT_TRUE(s.Valid());
    if (s.Valid()) {
      EXPECT_EQ(s.AsyncSelect(hWnd, kPeer, platform::FD_READ | platform::FD_CLOSE), 0);
    }
    return s;
  }

  std::vector<Received> log;
  platform::HWND hWnd = 0;
  platform::AsyncSocket listener;
  std::uint16_t port = 0;
};

TEST_F(ClientSocket, ConnectsExchangesDataAndSeesThePeerClose) {
  TraceCapture trace;
  net::CSocket sock;
  // A result of 0 only means the connect has started. The outcome arrives later as WM_SOCKCONNECT
  // with FD_CONNECT, the socket handle in wParam and the error code in lParam.
  ASSERT_EQ(sock.OpenAsClie(hWnd, kLoopback, port, WM_SOCKCONNECT), 0);
  EXPECT_TRUE(sock.IsClient());
  auto connected = WaitEvent(WM_SOCKCONNECT, platform::FD_CONNECT);
  ASSERT_TRUE(connected);
  EXPECT_EQ(platform::SelectError(connected->lParam), 0u);
  EXPECT_EQ(static_cast<platform::SOCKET>(connected->wParam), sock.Handle());
  platform::AsyncSocket peer = AcceptPeer();
  // From here on, the client's read and close notices come under kRead.
  ASSERT_EQ(sock.SelectRead(hWnd, kRead), 0);

  const std::string request = "POST /cgi-bin/x HTTP/1.1\r\n\r\nbody";
  EXPECT_EQ(sock.Xmt(Bytes(request)), static_cast<int>(request.size()));
  ASSERT_TRUE(WaitEvent(kPeer, platform::FD_READ));
  std::vector<std::uint8_t> got(256);
  // The 256-byte buffer exceeds the 32-byte request, so a single Recv returning exactly 32 shows
  // it arrived whole.
  ASSERT_EQ(peer.Recv(got), static_cast<int>(request.size()));
  EXPECT_EQ(std::string(got.begin(), got.begin() + static_cast<long>(request.size())), request);

  const std::string answer = "HTTP/1.1 200 OK\r\n\r\n";
  ASSERT_EQ(peer.Send(Bytes(answer)), static_cast<int>(answer.size()));
  ASSERT_TRUE(WaitEvent(kRead, platform::FD_READ));
  // The 19 bytes of the answer are all unread, so Available reports 19.
  EXPECT_EQ(sock.Available(), static_cast<int>(answer.size()));
  ASSERT_EQ(sock.Rcv(got), static_cast<int>(answer.size()));
  EXPECT_EQ(std::string(got.begin(), got.begin() + static_cast<long>(answer.size())), answer);

  // The peer's orderly close: FD_CLOSE, then a read of 0 posts WM_SOCKCLOSED with the handle.
  peer.ShutdownSend();
  peer.Close();
  ASSERT_TRUE(WaitEvent(kRead, platform::FD_CLOSE));
  // Read before the zero-byte Rcv so the check on WM_SOCKCLOSED does not depend on what Handle
  // returns afterwards.
  const platform::SOCKET handle = sock.Handle();
  EXPECT_EQ(sock.Rcv(got), 0);
  auto closed = WaitFor([](const Received& r) { return r.msg == WM_SOCKCLOSED; });
  ASSERT_TRUE(closed);
  EXPECT_EQ(static_cast<platform::SOCKET>(closed->wParam), handle);

  // Closing explicitly posts a second WM_SOCKCLOSED, this time with 0 in wParam.
  sock.Close();
  EXPECT_FALSE(sock.IsOpen());
  closed = WaitFor([](const Received& r) { return r.msg == WM_SOCKCLOSED; });
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->wParam, 0u);

  const std::string text = trace.Text();
  for (const char* line : {"-->CSocket::OpenAsClie, hSock=", "-->FD_CONNECT ok",
                           "CSocket::Rcv, recv=0 !!!", "-->Csocket::Close, hSock="}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST_F(ClientSocket, RefusedConnectionComesWithFdConnect) {
  // OpenAsClie still returns 0; the refusal only shows up as the error in the FD_CONNECT notice.
  listener.Close();  // nobody listens on the port any more
  net::CSocket sock;
  ASSERT_EQ(sock.OpenAsClie(hWnd, kLoopback, port, WM_SOCKCONNECT), 0);
  auto connected = WaitEvent(WM_SOCKCONNECT, platform::FD_CONNECT);
  ASSERT_TRUE(connected);
  EXPECT_EQ(platform::SelectError(connected->lParam), platform::WSAECONNREFUSED);
}

TEST_F(ClientSocket, AnotherMessageSelectsReadingAtOnce) {
  net::CSocket sock;
  // Given a message other than WM_SOCKCONNECT, the socket reports reads under that message
  // directly.
  ASSERT_EQ(sock.OpenAsClie(hWnd, kLoopback, port, kRead), 0);
  platform::AsyncSocket peer = AcceptPeer();
  const std::string hello = "hola";
  ASSERT_EQ(peer.Send(Bytes(hello)), 4);
  ASSERT_TRUE(WaitEvent(kRead, platform::FD_READ));
  // WaitEvent has already taken the FD_READ off the log, so this checks that no other notice
  // carried FD_CONNECT.
  for (const Received& r : log)
    EXPECT_NE(platform::SelectEvent(r.lParam), platform::FD_CONNECT);
  std::uint8_t buf[8];
  EXPECT_EQ(sock.Rcv(buf), 4);
}

// More than the socket buffers hold: Xmt waits for the peer instead of failing or queueing.
TEST_F(ClientSocket, SendLargerThanTheBuffersGoesWhole) {
  net::CSocket sock;
  ASSERT_EQ(sock.OpenAsClie(hWnd, kLoopback, port, kRead), 0);
  platform::AsyncSocket peer = AcceptPeer();
  // 8 << 20 is 8388608 bytes, more than the loopback buffers hold, so Xmt can finish only as the
  // reader drains.
  const std::vector<std::uint8_t> block(8u << 20, 0x5A);
  std::size_t received = 0;
  // The reader uses raw poll and recv on its own thread because the test thread stays inside Xmt.
  // `received` is read only after join.
  std::thread reader([fd = peer.Handle(), &received, total = block.size()] {
    std::vector<std::uint8_t> buf(65536);
    while (received < total) {
      pollfd p{fd, POLLIN, 0};
      // A 20-second poll timeout, an error or the peer's close ends the thread with `received`
      // short, so the test fails instead of hanging. A negative recv result loops back to poll.
      if (::poll(&p, 1, 20000) <= 0) return;
      ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n > 0)
        received += static_cast<std::size_t>(n);
      else if (n == 0)
        return;
    }
  });
  EXPECT_EQ(sock.Xmt(block), static_cast<int>(block.size()));
  reader.join();
  EXPECT_EQ(received, block.size());
  // Zero pending output shows nothing was left queued behind the returned count.
  EXPECT_EQ(sock.PendingOutput(), 0u);
}

TEST(ClientSocketClosed, XmtOnAClosedSocketFails) {
  // A socket that was never opened: both Xmt and Rcv fail, and Xmt leaves an error line in the
  // trace.
  net::CSocket sock;
  TraceCapture trace;
  EXPECT_EQ(sock.Xmt(Bytes("x")), platform::SOCKET_ERROR);
  EXPECT_NE(trace.Text().find("--> Error en CSocket::Xmt"), std::string::npos);
  std::uint8_t buf[4];
  EXPECT_LT(sock.Rcv(buf), 0);
}

}  // namespace
