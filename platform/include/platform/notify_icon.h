#pragma once
// A notification-area icon that reports mouse events to a window as `callbackMsg` with
// wParam = the icon id and lParam = the mouse message (WM_LBUTTONDOWN, WM_RBUTTONDOWN, ...).
// Where the desktop has no notification area, a small window stands in for it: it shows the
// icon and the tooltip text, and a click on it (or on its button) reports the same events.

#include <QIcon>

#include <memory>
#include <string>

#include "platform/messages.h"

class QWidget;

namespace platform {

class NotifyIcon {
 public:
  NotifyIcon();
  ~NotifyIcon();  // removes the icon
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  // Shows the icon; false when it is shown already. `tip` is Windows-1252.
  bool Add(HWND hWnd, UINT id, UINT callbackMsg, const QIcon& icon, const std::string& tip);
  bool SetIcon(const QIcon& icon);
  bool SetTip(const std::string& tip);
  bool Delete();

  bool Shown() const;
  bool InTray() const;  // false when the stand-in window is used
  std::string Tip() const { return tip_; }
  // The stand-in window while it is used, else null (for screenshots and tests).
  QWidget* StandInWindow() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
  std::string tip_;
};

}  // namespace platform
