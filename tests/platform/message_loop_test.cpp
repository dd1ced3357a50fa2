// The loop semantics the program relies on: nested loops keep delivering socket events, timers
// and posted messages; a quit ends the innermost loop only; a quit posted with no inner loop
// ends the program's loop.

#include <QTimer>

#include <gtest/gtest.h>

#include "platform/socket.h"
#include "platform/window.h"
#include "recording_window.h"

namespace platform {
namespace {

using testing::EnsureTestClass;
using testing::Received;
using testing::RecordingWindow;

constexpr UINT kStartInner = WM_APP + 1;
constexpr UINT kSockMsg = WM_APP + 4;
constexpr UINT kPing = WM_APP + 9;

// Stops a runaway loop so that a broken implementation fails instead of hanging.
struct Watchdog {
  QTimer timer;
  explicit Watchdog(int ms) {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [] { PostQuitMessage(-99); });
    timer.start(ms);
  }
};

TEST(MessageLoop, NestedLoopHandlesTimerPostedMessageAndSocketEvent) {
  EnsureTestClass();
  std::vector<Received> log;
  AsyncSocket listener;
  ASSERT_TRUE(listener.Create());
  ASSERT_EQ(listener.Bind({0x7F000001, 0}), 0);
  ASSERT_EQ(listener.Listen(4), 0);
  const std::uint16_t port = listener.LocalEndpoint()->port;
  AsyncSocket client;
  int innerResult = 0;
  bool sawTimer = false, sawPing = false, sawAccept = false;

  HWND h = CreateWindow<RecordingWindow>(
      "TestWindow", "t", 0, &log, [&](RecordingWindow& w, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == kStartInner) {
          // Inside this handler: arm a timer, a socket and a posted message, then nest a loop.
          SetTimer(w.Handle(), 7, 5);
          listener.AsyncSelect(w.Handle(), kSockMsg, FD_ACCEPT);
          ASSERT_TRUE(client.Create());
          client.Connect({0x7F000001, port});
          PostMessage(w.Handle(), kPing, 0, 0);
          EXPECT_EQ(MessageLoopDepth(), 1);
          innerResult = RunMessageLoop();
          EXPECT_EQ(MessageLoopDepth(), 1);
          PostQuitMessage(3);  // ends the outer loop
        } else if (msg == WM_TIMER && wp == 7) {
          sawTimer = true;
        } else if (msg == kPing) {
          sawPing = true;
        } else if (msg == kSockMsg && SelectEvent(lp) == FD_ACCEPT) {
          EXPECT_EQ(static_cast<SOCKET>(wp), listener.Handle());
          sawAccept = true;
        }
        if (sawTimer && sawPing && sawAccept && MessageLoopDepth() == 2) {
          KillTimer(w.Handle(), 7);
          PostQuitMessage(11);
          sawTimer = false;  // quit once
        }
      });
  ASSERT_NE(h, 0u);
  Watchdog dog(5000);
  PostMessage(h, kStartInner, 0, 0);
  EXPECT_EQ(RunMessageLoop(), 3);
  EXPECT_EQ(innerResult, 11);
  EXPECT_TRUE(sawPing);
  EXPECT_TRUE(sawAccept);
  DestroyWindow(h);
}

TEST(MessageLoop, QuitWithNoInnerLoopEndsTheProgramLoop) {
  EnsureTestClass();
  HWND h = CreateWindow<RecordingWindow>("TestWindow", "t", 0, nullptr,
                                         [](RecordingWindow&, UINT msg, WPARAM, LPARAM) {
                                           if (msg == kPing) PostQuitMessage(0);
                                         });
  Watchdog dog(5000);
  PostMessage(h, kPing, 0, 0);
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_EQ(MessageLoopDepth(), 0);
  DestroyWindow(h);
}

TEST(MessageLoop, QuitPostedBeforeTheLoopEndsItAtOnceAndCountsOnce) {
  PostQuitMessage(5);
  PostQuitMessage(6);  // one pending quit, the last code
  EXPECT_EQ(RunMessageLoop(), 6);
  // The stale quit events must not end the next loop.
  bool ran = false;
  QTimer::singleShot(20, [&] {
    ran = true;
    PostQuitMessage(1);
  });
  Watchdog dog(5000);
  EXPECT_EQ(RunMessageLoop(), 1);
  EXPECT_TRUE(ran);
}

TEST(MessageLoop, MessagesPostedBeforeAQuitAreHandledFirst) {
  EnsureTestClass();
  std::vector<Received> log;
  HWND h = CreateWindow<RecordingWindow>("TestWindow", "t", 0, &log);
  log.clear();
  PostMessage(h, kPing, 1, 0);
  PostMessage(h, kPing, 2, 0);
  PostQuitMessage(0);
  Watchdog dog(5000);
  RunMessageLoop();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].wParam, 1u);
  EXPECT_EQ(log[1].wParam, 2u);
  DestroyWindow(h);
}

}  // namespace
}  // namespace platform
