// The icon's menu and the exit confirmation, answered through the prompt function.

#include <QTimer>

#include <gtest/gtest.h>

#include "config.h"
#include "main_window.h"
#include "platform/user_prompt.h"
#include "platform/window.h"
#include "window_messages.h"

namespace {

using platform::UserPrompt;

// What the prompt handler answers (the menu item id to pick, the message box answer) and what it
// saw: how many menus and boxes, and the last of each.
struct Script {
  Script(unsigned choice, int answer) : menuChoice(choice), boxAnswer(answer) {}
  unsigned menuChoice;
  int boxAnswer;
  int menus = 0;
  int boxes = 0;
  UserPrompt lastMenu, lastBox;
};

// Sends one icon event to a fresh main window, runs the loop briefly, and tells whether the
// loop ended because the window closed.
bool ClickEndsProgram(Script& s, platform::LPARAM mouse) {
  if (!platform::IsWindowClassRegistered(kMainWindowClass)) {
    platform::RegisterWindowClass(kMainWindowClass);
  }
  // The handler is swapped in for this call and the previous one restored at the end.
  auto previous = platform::SetUserPromptHandler([&s](const UserPrompt& p) {
    if (p.kind == UserPrompt::Kind::kMenu) {
      ++s.menus;
      s.lastMenu = p;
      return static_cast<int>(s.menuChoice);
    }
    if (p.kind == UserPrompt::Kind::kMessageBox) {
      ++s.boxes;
      s.lastBox = p;
      return s.boxAnswer;
    }
    return 0;
  });
  platform::HWND h = platform::CreateWindow<CMainWnd>(kMainWindowClass, kMainWindowTitle, 0);
  platform::PostMessage(h, WM_TRAYNOTIFY, 300, mouse);
  // The timer's quit carries code 7 and stops the loop if the click did not.
  QTimer::singleShot(100, [] { platform::PostQuitMessage(7); });
  int code = platform::RunMessageLoop();
  // An exit code of 0 therefore came from the program closing, confirmed by the window no longer
  // existing.
  bool ended = code == 0 && !platform::IsWindow(h);
  // After an early end the timer's quit is still to come; a second loop takes it so it cannot end
  // a later test's loop.
  if (code == 0) platform::RunMessageLoop();  // consume the pending timer's quit
  // Harmless when the window is already gone: DestroyWindow then only reports an invalid handle.
  platform::DestroyWindow(h);
  platform::SetUserPromptHandler(previous);
  return ended;
}

TEST(IconMenu, TerminarThenYesClosesTheProgramWithZero) {
  Cfg.Version = "3.3.0";
  // Picks item 2, the end item, and answers yes to the confirmation.
  Script s{2, platform::IDYES};
  EXPECT_TRUE(ClickEndsProgram(s, platform::WM_RBUTTONDOWN));
  ASSERT_EQ(s.menus, 1);
  const auto& items = s.lastMenu.items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].text, "Zentrava 3.3.0");
  EXPECT_FALSE(items[0].enabled);
  EXPECT_TRUE(items[1].text.empty()) << "separator";
  EXPECT_EQ(items[2].text, "Terminar DedalSvc");
  EXPECT_EQ(items[2].id, 2u);
  EXPECT_EQ(items[3].text, "Cancelar");
  EXPECT_EQ(items[3].id, 3u);
  EXPECT_EQ(s.lastMenu.flags, 1u) << "right-aligned to the pointer";
  ASSERT_EQ(s.boxes, 1);
  EXPECT_EQ(s.lastBox.text, "Realmente desea terminar DedalSvc?");
  EXPECT_EQ(s.lastBox.caption, "Por si acaso");
  EXPECT_EQ(s.lastBox.flags, platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_TOPMOST);
}

TEST(IconMenu, EverythingElseLeavesTheProgramRunning) {
  // A press of either button opens the menu, while moves, releases and a double click's second
  // press open nothing; choice 0 stands for a dismissed menu.
  struct Row {
    const char* name;
    platform::LPARAM mouse;
    unsigned choice;
    int answer;
    int menus;
    int boxes;
  } rows[] = {
      {"Cancelar", platform::WM_LBUTTONDOWN, 3, platform::IDYES, 1, 0},
      {"menu dismissed", platform::WM_RBUTTONDOWN, 0, platform::IDYES, 1, 0},
      {"Terminar then No", platform::WM_LBUTTONDOWN, 2, platform::IDNO, 1, 1},
      {"mouse move", platform::WM_MOUSEMOVE, 2, platform::IDYES, 0, 0},
      {"double click's second press", platform::WM_LBUTTONDBLCLK, 2, platform::IDYES, 0, 0},
      {"button release", platform::WM_RBUTTONUP, 2, platform::IDYES, 0, 0},
  };
  for (const auto& r : rows) {
    Script s{r.choice, r.answer};
    EXPECT_FALSE(ClickEndsProgram(s, r.mouse)) << r.name;
    EXPECT_EQ(s.menus, r.menus) << r.name;
    EXPECT_EQ(s.boxes, r.boxes) << r.name;
  }
}

}  // namespace
