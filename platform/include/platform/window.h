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

// Message loops. RunMessageLoop handles messages until PostQuitMessage and returns its code.
// Loops nest: a quit ends the innermost running loop only. A quit posted while no loop runs is
// kept and ends the next loop as soon as it starts. Needs a QCoreApplication.
int RunMessageLoop();
void PostQuitMessage(int code);
// Number of message loops running now (0 outside any loop).
int MessageLoopDepth();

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
