#pragma once
// Windows with a window procedure, addressed by handle.
//
// A window is a C++ object derived from CWindow. The window table owns it from CreateWindow until
// DestroyWindow; everyone else holds its HWND, which never dangles: a message for a destroyed
// window is dropped and SendMessage to it returns 0. Destruction runs WM_DESTROY on the window and
// then on its children (parent first), then WM_NCDESTROY children first, and frees the objects
// once the current message has been handled, so a window may destroy itself from its own
// procedure.
//
// Everything here runs on the one thread that created the QApplication.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/messages.h"

class QTimer;

namespace platform {

class CWindow {
 public:
  CWindow();
  virtual ~CWindow();
  CWindow(const CWindow&) = delete;
  CWindow& operator=(const CWindow&) = delete;

  // The window procedure. The base handles WM_CLOSE by destroying the window, as the default
  // procedure does, and returns 0 for everything else.
  virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);

  HWND Handle() const { return hWnd_; }
  HWND Parent() const { return parent_; }
  const std::string& ClassName() const { return className_; }
  const std::string& Title() const { return title_; }

  // The window's user data (the first window word).
  std::intptr_t UserData() const { return userData_; }
  void SetUserData(std::intptr_t v) { userData_ = v; }

 private:
  friend class WindowTable;
  HWND hWnd_ = 0;
  HWND parent_ = 0;
  std::string className_;
  std::string title_;
  std::intptr_t userData_ = 0;
  bool destroying_ = false;
  std::map<std::uintptr_t, std::unique_ptr<QTimer>> timers_;
};

// Default processing of a message (WM_CLOSE destroys the window).
LRESULT DefWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Window classes. RegisterWindowClass returns the class atom, or 0 when the name is already
// registered (last error 1410). Names compare case-insensitively, as window class names do.
std::uint16_t RegisterWindowClass(const std::string& className);
bool IsWindowClassRegistered(const std::string& className);
void UnregisterAllWindowClasses();  // for tests

// Creates a window of a registered class: constructs T(args...), gives it a handle and sends it
// WM_CREATE. Result: the handle, or 0 when the class is not registered (last error 1407) or the
// parent handle names no window (last error 1400).
template <class T, class... Args>
HWND CreateWindow(const std::string& className, const std::string& title, HWND parent,
                  Args&&... args);

// Destroys a window and its children as described above. False when hWnd names no window.
bool DestroyWindow(HWND hWnd);
bool IsWindow(HWND hWnd);
// The live window object for a handle, or null. Valid until the window is destroyed.
CWindow* WindowFromHandle(HWND hWnd);
// Live children of a window, in creation order.
std::vector<HWND> ChildWindows(HWND hWnd);
// Handles of every live window (for tests and shutdown checks).
std::size_t WindowCount();

// Calls the window procedure now and returns its result; 0 when hWnd names no window.
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues the message for the window; it is handled by whichever message loop runs next.
// False when hWnd names no window now. A window destroyed before delivery never sees it.
bool PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The same for a message whose lParam owns a payload: once delivered, the window procedure owns
// it; when it cannot be delivered (no window now, the window destroyed before delivery, the
// queue torn down) `release(lParam)` runs instead, exactly once. False when not posted (the
// payload has been released then).
using PayloadRelease = void (*)(LPARAM lParam);
bool PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, PayloadRelease release);

// Per-window timers: WM_TIMER with wParam = id every `ms` milliseconds until KillTimer.
// Setting an id that runs already restarts it with the new period. False for no window.
bool SetTimer(HWND hWnd, std::uintptr_t id, unsigned ms);
bool KillTimer(HWND hWnd, std::uintptr_t id);

// Message loops. Needs a QCoreApplication.
//
// RunMessageLoop handles messages until PostQuitMessage and returns its code. Loops nest: a quit
// ends the innermost plain loop only. A quit posted while no loop runs is kept and ends the next
// loop as soon as it starts. Several quits posted before one is seen count as one; the last
// code wins.
//
// A modal dialog runs a ModalLoop instead, and ends it with EndModalLoop: the dialog's own end,
// which never touches the program's quit. The rules between the two:
// - A quit posted while dialogs run ends every dialog loop above the innermost plain loop (Run
//   gives nothing: the dialog is to end as cancelled), and then ends that plain loop with its
//   code. So a quit from the icon's menu, a signal or a client reaches the program's loop once
//   the dialogs have ended, and is never taken by a dialog.
// - A dialog's end ends its own loop only: once the messages queued before it have been handled
//   when its loop is the innermost one, or as soon as the loops above it have returned. It never
//   ends another loop, and a quit posted in the same instant is kept for the loop below.
// - A dialog that ended before its loop started does not start it; nor does one started while a
//   quit is pending.
int RunMessageLoop();
void PostQuitMessage(int code);
// Number of message loops running now, dialog loops included (0 outside any loop).
int MessageLoopDepth();

using ModalLoopId = std::uint64_t;

// A dialog's message loop, with an id that is never reused in the process.
class ModalLoop {
 public:
  ModalLoop();
  ~ModalLoop();
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;

  ModalLoopId Id() const { return id_; }
  // Handles messages until EndModalLoop(Id(), code), then returns that code; or until a quit
  // from elsewhere, then returns nothing (the quit goes on to the loop below). When the dialog
  // was ended in the same instant as the quit, its code is returned and the quit still goes on.
  // Call once.
  std::optional<int> Run();
  bool Running() const { return running_; }

 private:
  ModalLoopId id_;
  bool running_ = false;
};

// Ends the dialog loop `id` with `code`. Only its first end counts; an id whose ModalLoop is
// gone is ignored.
void EndModalLoop(ModalLoopId id, int code);

// ---- implementation details of CreateWindow ----
class WindowTable {
 public:
  // False, with the last error set, when the class or the parent is unknown.
  static bool CanCreate(const std::string& className, HWND parent);
  static HWND Adopt(std::unique_ptr<CWindow> window, const std::string& className,
                    const std::string& title, HWND parent);
  static void MarkDestroying(CWindow& w);
  static bool IsDestroying(const CWindow& w) { return w.destroying_; }
  static void DropTimers(CWindow& w);
  static std::map<std::uintptr_t, std::unique_ptr<QTimer>>& Timers(CWindow& w) { return w.timers_; }
};

template <class T, class... Args>
HWND CreateWindow(const std::string& className, const std::string& title, HWND parent,
                  Args&&... args) {
  if (!WindowTable::CanCreate(className, parent)) return 0;
  return WindowTable::Adopt(std::make_unique<T>(std::forward<Args>(args)...), className, title,
                            parent);
}

}  // namespace platform
