/*
 * Tests the window emulation: class registration and its errors, WM_CREATE on creation, the
 * destroy order across a window tree, a window destroying itself inside its own procedure,
 * dropping of queued messages and timers of destroyed windows, release of undelivered posted
 * payloads, and repeating timers. Most tests log messages through RecordingWindow. Counted shows
 * when the window table deletes a window object. Tests that need the loop run it until a QTimer
 * single shot posts the quit message.
 */
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "platform/window.h"
#include "recording_window.h"

namespace platform {
namespace {

using testing::EnsureTestClass;
using testing::Received;
using testing::RecordingWindow;

// A private message id with no default handling, so SendMessage returns 0.
constexpr UINT kPing = WM_APP + 9;

// Counts live objects of a window type, to see when the table frees them.
struct Counted : CWindow {
  // One count shared by all Counted objects. The test expects exactly one alive after its create.
  static inline int alive = 0;
  Counted() { ++alive; }
  ~Counted() override { --alive; }
};

// Registrations last for the process, so this test expects to be the first to register
// "UniqueClass-A".
TEST(Window, ClassesMustBeRegisteredOnce) {
  EXPECT_NE(RegisterWindowClass("UniqueClass-A"), 0);
  EXPECT_EQ(RegisterWindowClass("uniqueclass-a"), 0) << "names compare without case";
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(CreateWindow<CWindow>("NoSuchClass", "", 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  // No live window has this handle, so creation fails for the parent, not the class.
  EXPECT_EQ(CreateWindow<CWindow>("UniqueClass-A", "", 0x7FFFFFF0), 0u) << "unknown parent";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(Window, CreateSendsWmCreateAndKeepsTitleAndUserData) {
  EnsureTestClass();
  std::vector<Received> log;
  HWND h = CreateWindow<RecordingWindow>("TestWindow", "FingerPrint sensor server", 0, &log);
  ASSERT_NE(h, 0u);
  // WM_CREATE is sent inside CreateWindow, so it is logged before the handle comes back.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].msg, WM_CREATE);
  CWindow* w = WindowFromHandle(h);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Title(), "FingerPrint sensor server");
  w->SetUserData(42);
  EXPECT_EQ(WindowFromHandle(h)->UserData(), 42);
  EXPECT_EQ(SendMessage(h, kPing, 1, 2), 0);
  EXPECT_EQ(log.back().msg, kPing);
  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_FALSE(IsWindow(h));
  // A second destroy of the same handle returns false.
  EXPECT_FALSE(DestroyWindow(h));
}

// WM_DESTROY goes parent first, then depth first in creation order: child1, grandchild, child2.
// WM_NCDESTROY runs the other way, with the deepest windows first and the parent last.
TEST(Window, DestroyTellsParentFirstThenChildrenAndFreesChildrenFirst) {
  EnsureTestClass();
  std::vector<Received> log;
  HWND parent = CreateWindow<RecordingWindow>("TestWindow", "p", 0, &log);
  HWND child1 = CreateWindow<RecordingWindow>("TestWindow", "c1", parent, &log);
  HWND child2 = CreateWindow<RecordingWindow>("TestWindow", "c2", parent, &log);
  HWND grandchild = CreateWindow<RecordingWindow>("TestWindow", "g", child1, &log);
  // Only direct children are listed, in creation order. The grandchild belongs to child1.
  EXPECT_EQ(ChildWindows(parent), (std::vector<HWND>{child1, child2}));
  // Cleared, so only the destroy messages are compared.
  log.clear();
  ASSERT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> seen;
  for (const auto& r : log)
    seen.emplace_back(r.hWnd, r.msg);
  std::vector<std::pair<HWND, UINT>> expected = {
      {parent, WM_DESTROY},   {child1, WM_DESTROY},       {grandchild, WM_DESTROY},
      {child2, WM_DESTROY},   {grandchild, WM_NCDESTROY}, {child1, WM_NCDESTROY},
      {child2, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
  EXPECT_EQ(seen, expected);
  for (HWND h : {parent, child1, child2, grandchild})
    EXPECT_FALSE(IsWindow(h));
}

TEST(Window, ClosingItselfInsideItsProcedureIsSafeAndFreesAfterwards) {
  // The result is not checked; a class already registered still allows CreateWindow.
  RegisterWindowClass("CountedClass");
  HWND h = CreateWindow<Counted>("CountedClass", "", 0);
  ASSERT_EQ(Counted::alive, 1);
  // WM_CLOSE goes to the default procedure, which destroys the window from inside its own call.
  SendMessage(h, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(h));
  // The object is deleted only after the outer SendMessage has returned, not while its procedure
  // was still running.
  EXPECT_EQ(Counted::alive, 0);
}

TEST(Window, MessagesForADestroyedWindowAreDropped) {
  EnsureTestClass();
  std::vector<Received> log;
  HWND h = CreateWindow<RecordingWindow>("TestWindow", "", 0, &log);
  ASSERT_TRUE(PostMessage(h, kPing, 0, 0));
  // At destroy time one posted message and a 1 ms timer are pending.
  SetTimer(h, 1, 1);
  DestroyWindow(h);
  log.clear();
  EXPECT_FALSE(PostMessage(h, kPing, 0, 0));
  // Sending to a dead handle returns 0 without calling any procedure.
  EXPECT_EQ(SendMessage(h, kPing, 0, 0), 0);
  QTimer::singleShot(30, [] { PostQuitMessage(0); });
  RunMessageLoop();
  EXPECT_TRUE(log.empty()) << "the queued message and the timer died with the window";
}

// A posted payload is released exactly once when no window takes it, and never when one does.
TEST(Window, PostedPayloadIsReleasedOnlyWhenNotDelivered) {
  EnsureTestClass();
  // Static, because the captureless release lambda can only reach variables with static storage.
  static std::vector<LPARAM> released;
  released.clear();
  auto release = [](LPARAM l) { released.push_back(l); };
  std::vector<Received> log;
  HWND live = CreateWindow<RecordingWindow>("TestWindow", "", 0, &log);
  HWND doomed = CreateWindow<RecordingWindow>("TestWindow", "", 0, &log);
  ASSERT_TRUE(PostMessage(live, kPing, 0, 1, release));
  ASSERT_TRUE(PostMessage(doomed, kPing, 0, 2, release));
  // Payload 2 is still queued for doomed. The order {3, 2} below shows that it is released when
  // the loop discards it, not at destroy.
  DestroyWindow(doomed);
  // Posting to a dead handle fails and releases the payload right away.
  EXPECT_FALSE(PostMessage(doomed, kPing, 0, 3, release)) << "no window now: released at once";
  EXPECT_EQ(released, std::vector<LPARAM>{3});
  log.clear();
  QTimer::singleShot(30, [] { PostQuitMessage(0); });
  RunMessageLoop();
  // log was cleared after the posts, so only the live window's delivery can appear.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].lParam, 1) << "the live window got its payload";
  EXPECT_EQ(released, (std::vector<LPARAM>{3, 2})) << "the destroyed window's payload was released";
  DestroyWindow(live);
}

TEST(Window, TimerRepeatsUntilKilledAndResettingChangesThePeriod) {
  EnsureTestClass();
  // Captured by reference in the reaction. The window is destroyed at the end, before ticks goes
  // out of scope.
  int ticks = 0;
  HWND h = CreateWindow<RecordingWindow>("TestWindow", "", 0, nullptr,
                                         [&](RecordingWindow& w, UINT msg, WPARAM id, LPARAM) {
                                           // Only timer 3 counts; WM_CREATE and other messages
                                           // pass through.
                                           if (msg != WM_TIMER || id != 3) return;
                                           // The third tick kills the timer. Quit follows 40 ms
                                           // later, so a timer that kept running would push ticks
                                           // past 3.
                                           if (++ticks == 3) {
                                             KillTimer(w.Handle(), 3);
                                             QTimer::singleShot(40, [] { PostQuitMessage(0); });
                                           }
                                         });
  SetTimer(h, 3, 1000);
  // Without the reset to 2 ms, three ticks would take about three seconds.
  SetTimer(h, 3, 2);  // same id: restarted with the new period
  RunMessageLoop();
  EXPECT_EQ(ticks, 3);
  DestroyWindow(h);
}

}  // namespace
}  // namespace platform
