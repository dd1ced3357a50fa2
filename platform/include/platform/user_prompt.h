#pragma once
// Everything that asks the person at the screen something or makes a sound goes through one
// function, so that a test or a headless run can answer it: message boxes, beeps and pop-up
// menus. Texts are Windows-1252.

#include <functional>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace platform {

// Message box flags and answers (the Win32 numbers).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_SETFOREGROUND = 0x10000;
inline constexpr unsigned MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDRETRY = 4;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MenuItem {
  unsigned id = 0;   // the command returned when chosen
  std::string text;  // empty for a separator
  bool enabled = true;
};

struct UserPrompt {
  enum class Kind { kMessageBox, kBeep, kMenu };
  Kind kind = Kind::kMessageBox;
  HWND owner = 0;
  std::string text;     // message box text
  std::string caption;  // message box caption
  unsigned flags = 0;   // MB_* for a box, the beep type for a beep, 1 = right-aligned for a menu
  std::vector<MenuItem> items;  // menu items
};

// Answers one prompt: the button (IDOK, IDYES, ...) for a box, the chosen item's id or 0 for a
// menu, anything for a beep.
using UserPromptHandler = std::function<int(const UserPrompt&)>;

// Replaces the handler; an empty function restores the default. Returns the previous one.
UserPromptHandler SetUserPromptHandler(UserPromptHandler handler);

// The default: real widgets when a display is there; without one (no QApplication, or the
// offscreen or minimal platform) the prompt is written to standard error and answered with the
// box's default button, no menu choice and no sound.
int DefaultUserPrompt(const UserPrompt& prompt);

int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned flags);
void MessageBeep(unsigned type);
// Shows a pop-up menu at the pointer and waits for the choice; 0 when dismissed.
unsigned TrackPopupMenu(HWND owner, const std::vector<MenuItem>& items, bool rightAlign);

// True when widgets can be shown to a person (a QApplication on a real display platform).
bool HasDisplay();

}  // namespace platform
