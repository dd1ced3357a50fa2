#pragma once
// The frame of the operator login's dialogs: a window whose messages reach WndProc while the
// object lives, the dialog's widget, and the dialog's own message loop. The dialog closes with
// CloseDialog(code): the code is kept as the result, the widget is hidden, the window destroyed
// and the loop ended with the code. A quit of the program that arrives while the dialog runs
// closes it with its cancel code, and the quit goes on to the loop below.

#include <QWidget>

#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/window.h"

namespace ui {

class CLoginDialog {
 public:
  virtual ~CLoginDialog();
  CLoginDialog(const CLoginDialog&) = delete;
  CLoginDialog& operator=(const CLoginDialog&) = delete;

  // Makes the window and the widget titled `title` (Windows-1252), runs OnInitDialog, centres
  // the widget on the screen and shows it. False, with nothing made, without a QApplication or
  // when the window cannot be made. Call once.
  bool Create(const std::string& title);
  // Runs the dialog's loop until the dialog closes; the result code. Returns at once when the
  // dialog has closed already.
  int RunLoop();
  // Create and RunLoop; the cancel code when the dialog cannot be made.
  int DoModal(const std::string& title);

  // The result code: the cancel code until the dialog closes with another.
  int Result() const { return result_; }
  bool Closed() const { return closed_; }
  // The window, 0 before Create and after closing.
  platform::HWND Window() const { return hWnd_; }
  // The widget, null before Create; it stays (hidden) after closing until the object goes.
  QWidget* Widget() const { return widget_.get(); }

 protected:
  explicit CLoginDialog(int cancelCode);

  // The dialog's widget, its controls named by their ids. `hDlg` is the dialog's window, to
  // which the widget sends its commands.
  virtual std::unique_ptr<QWidget> MakeWidget(platform::HWND hDlg) = 0;
  virtual void OnInitDialog() {}
  // The dialog's messages. The base closes the dialog with the cancel code on WM_CLOSE and when
  // the window is destroyed from elsewhere.
  virtual platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam);
  // The dialog is closing (its timers stop here).
  virtual void OnClose() {}

  // Keeps `code` as the result, hides the widget, destroys the window and ends the loop. Only
  // the first close counts.
  void CloseDialog(int code);

 private:
  friend class CLoginDialogWnd;

  const int cancelCode_;
  int result_;
  bool closed_ = false;
  platform::HWND hWnd_ = 0;
  std::unique_ptr<QWidget> widget_;
  platform::ModalLoop loop_;
};

// Sends the dialog window `hDlg` the WM_COMMAND of control `id` with notification `code`.
void SendCommand(platform::HWND hDlg, int id, unsigned code = 0);

}  // namespace ui
