#pragma once
// A modal dialog of layout 225: its window (whose messages reach WndProc while the object
// lives), its widget when there is a QApplication, and its nested loop. A dialog ends with
// EndDialog(code); a quit of the program that arrives while it runs ends it with its cancel
// code, and the quit goes on to the loop below by itself.

#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/window.h"

namespace dialogs {

class CDialog225;

class CModalDialog {
 public:
  // The widget is hidden first (a closing window could end the application), then the window
  // goes without reaching WndProc again.
  virtual ~CModalDialog();
  CModalDialog(const CModalDialog&) = delete;
  CModalDialog& operator=(const CModalDialog&) = delete;

  platform::HWND Window() const { return hWnd_; }
  // The shown window; nullptr without a QApplication.
  CDialog225* Widget() const { return widget_.get(); }
  bool Running() const { return running_ && !ended_; }
  int Result() const { return result_; }

 protected:
  // `cancelCode`: the result of Cancelar, Escape, closing or destroying the window, and of a
  // quit of the program.
  explicit CModalDialog(int cancelCode);

  // Makes the window and, with a QApplication, the widget titled `title` (Windows-1252),
  // centred and shown. False when the window cannot be made.
  bool Create(const std::string& title);
  // Runs the dialog's loop until it ends; the result. Nothing runs when it has ended already.
  int RunLoop();
  // Ends the dialog with `code`; only the first end counts. Hides the widget and runs OnEnd.
  void EndDialog(int code);

  // The dialog's messages. The base takes the cancel command (IDCANCEL or the Cancelar button)
  // and WM_CLOSE to OnCancel, and ends the dialog cancelled when its window is destroyed.
  virtual platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam);
  virtual void OnCancel();
  // The dialog has ended (its timers stop here).
  virtual void OnEnd() {}
  // A quit of the program is ending the dialog.
  virtual void OnQuit() {}

  platform::HWND hWnd_ = 0;
  std::unique_ptr<CDialog225> widget_;
  bool ended_ = false;

 private:
  friend class CModalDialogWnd;

  const int cancelCode_;
  int result_;
  bool running_ = false;
  platform::ModalLoop loop_;
};

}  // namespace dialogs
