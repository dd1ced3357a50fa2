// Dialog loops and the program's quit: a quit from elsewhere ends the dialogs on its way to the
// program's loop; a dialog's own end ends its loop only and never takes the quit.

#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"
#include "recording_window.h"

namespace platform {
namespace {

using testing::EnsureTestClass;
using testing::RecordingWindow;

constexpr UINT kStep = WM_APP + 1;
constexpr int kNoResult = -1000;

// A quit that stops a broken implementation instead of letting it hang.
struct Watchdog {
  QTimer timer;
  explicit Watchdog(int ms) {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [] { PostQuitMessage(-99); });
    timer.start(ms);
  }
};

// A window whose kStep messages run the step numbered by wParam, inside whatever loop runs.
class DialogLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTestClass();
    hWnd = CreateWindow<RecordingWindow>("TestWindow", "", 0, nullptr,
                                         [this](RecordingWindow&, UINT msg, WPARAM w, LPARAM) {
                                           if (msg == kStep && w < steps.size()) steps[w]();
                                         });
  }
  void TearDown() override { DestroyWindow(hWnd); }
  void Post(std::size_t step) { PostMessage(hWnd, kStep, step, 0); }
  static int Code(const std::optional<int>& r) { return r ? *r : kNoResult; }

  HWND hWnd = 0;
  std::vector<std::function<void()>> steps;
  std::vector<std::string> order;
};

TEST_F(DialogLoop, QuitDuringADialogEndsItThenTheProgramLoop) {
  ModalLoop dialog;
  std::optional<int> result = 0;
  steps = {[&] {
             Post(1);
             result = dialog.Run();
             order.push_back("dialog");
             EXPECT_EQ(MessageLoopDepth(), 1);
           },
           [&] { PostQuitMessage(7); }};
  Watchdog dog(5000);
  Post(0);
  EXPECT_EQ(RunMessageLoop(), 7);
  EXPECT_FALSE(result) << "a quit from elsewhere is not the dialog's end";
  EXPECT_EQ(order, std::vector<std::string>{"dialog"});
}

TEST_F(DialogLoop, QuitDuringTwoNestedDialogsEndsBothInnermostFirst) {
  ModalLoop outer, inner;
  std::optional<int> outerResult = 0, innerResult = 0;
  steps = {[&] {
             Post(1);
             outerResult = outer.Run();
             order.push_back("outer");
           },
           [&] {
             Post(2);
             EXPECT_EQ(MessageLoopDepth(), 2);
             innerResult = inner.Run();
             order.push_back("inner");
           },
           [&] { PostQuitMessage(9); }};
  Watchdog dog(5000);
  Post(0);
  EXPECT_EQ(RunMessageLoop(), 9);
  EXPECT_FALSE(outerResult);
  EXPECT_FALSE(innerResult);
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
  EXPECT_EQ(MessageLoopDepth(), 0);
}

// The dialog ends itself and a quit comes in the same instant, in either order: the dialog keeps
// its own result and the quit still reaches the program's loop.
TEST_F(DialogLoop, DialogEndAndQuitInTheSameInstant) {
  for (bool endFirst : {true, false}) {
    SCOPED_TRACE(endFirst ? "end, then quit" : "quit, then end");
    ModalLoop dialog;
    std::optional<int> result;
    steps = {[&] {
               Post(1);
               result = dialog.Run();
             },
             [&] {
               if (endFirst) EndModalLoop(dialog.Id(), 2);
               PostQuitMessage(5);
               if (!endFirst) EndModalLoop(dialog.Id(), 2);
             }};
    Watchdog dog(5000);
    Post(0);
    EXPECT_EQ(RunMessageLoop(), 5);
    EXPECT_EQ(Code(result), 2);
  }
}

// A dialog below another one ends while the upper one runs: the upper one goes on, and the lower
// one returns as soon as the upper one is over. Neither touches the program's loop.
TEST_F(DialogLoop, LowerDialogEndedWhileAnUpperOneRunsWaitsForIt) {
  ModalLoop lower, upper;
  std::optional<int> lowerResult, upperResult;
  bool upperRanOn = false;
  steps = {[&] {
             Post(1);
             lowerResult = lower.Run();
             order.push_back("lower");
           },
           [&] {
             Post(2);
             upperResult = upper.Run();
             order.push_back("upper");
           },
           [&] {
             EndModalLoop(lower.Id(), 3);
             Post(3);
           },
           [&] {
             upperRanOn = upper.Running();
             EndModalLoop(upper.Id(), 4);
             EndModalLoop(upper.Id(), 8);  // only the first end counts
             Post(4);
           },
           [&] { PostQuitMessage(6); }};
  Watchdog dog(5000);
  Post(0);
  EXPECT_EQ(RunMessageLoop(), 6);
  EXPECT_TRUE(upperRanOn);
  EXPECT_EQ(Code(upperResult), 4);
  EXPECT_EQ(Code(lowerResult), 3);
  EXPECT_EQ(order, (std::vector<std::string>{"upper", "lower"}));
}

TEST_F(DialogLoop, DialogEndedOrQuitPendingBeforeItsLoopDoesNotRun) {
  {
    ModalLoop dialog;
    EndModalLoop(dialog.Id(), 12);
    EXPECT_EQ(Code(dialog.Run()), 12);
  }
  ModalLoop dialog;
  std::optional<int> result = 0;
  steps = {[&] {
    PostQuitMessage(13);
    result = dialog.Run();
    EXPECT_FALSE(dialog.Running());
  }};
  Watchdog dog(5000);
  Post(0);
  EXPECT_EQ(RunMessageLoop(), 13);
  EXPECT_FALSE(result);
  EndModalLoop(dialog.Id() + 1000, 1);  // no such loop: nothing happens
}

// Plain loops keep their rule inside a dialog: a quit ends the innermost plain loop only.
TEST_F(DialogLoop, PlainLoopInsideADialogTakesTheQuit) {
  ModalLoop dialog;
  std::optional<int> result;
  int plain = kNoResult;
  steps = {[&] {
             Post(1);
             result = dialog.Run();
           },
           [&] {
             QTimer::singleShot(0, [] { PostQuitMessage(21); });
             plain = RunMessageLoop();
             EXPECT_TRUE(dialog.Running());
             EndModalLoop(dialog.Id(), 22);
             PostQuitMessage(23);
           }};
  Watchdog dog(5000);
  Post(0);
  EXPECT_EQ(RunMessageLoop(), 23);
  EXPECT_EQ(plain, 21);
  EXPECT_EQ(Code(result), 22);
}

}  // namespace
}  // namespace platform
