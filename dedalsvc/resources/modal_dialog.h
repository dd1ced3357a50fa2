#pragma once
// The frame of every modal dialog of the program: its window (whose messages reach WndProc while
// the object lives), the widget the dialog makes for it when there is a QApplication, and the
// dialog's nested loop. A dialog ends with EndDialog(code): the code is kept as the result, the
// widget is hidden, the window destroyed and the loop ended with the code. A quit of the program
// that arrives while the dialog runs ends it with its cancel code, and the quit goes on to the
// loop below by itself.

#include <QWidget>

#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/user_prompt.h"
#include "platform/window.h"

namespace dialogs {

class CModalDialog {
 public:
  // The widget is hidden first (a closing window could end the application), then the window
  // goes without reaching WndProc again.
  virtual ~CModalDialog();
  CModalDialog(const CModalDialog&) = delete;
  CModalDialog& operator=(const CModalDialog&) = delete;

  // Makes the window and, with a QApplication, the widget (MakeWidget) titled `title`
  // (Windows-1252) with the program's icon; runs OnInitDialog; then, unless the dialog ended
  // there, centres the widget on the screen, shows it and runs OnShown. False, with nothing
  // made, when the window cannot be made, or without a QApplication for a dialog that cannot
  // work unseen. Call once.
  bool Create(const std::string& title);
  // Runs the dialog's loop until the dialog ends; the result. Returns at once when it has
  // ended already (or was never made).
  int RunLoop();
  // Create and RunLoop; the cancel code when the dialog cannot be made.
  int DoModal(const std::string& title);

  // The window: 0 before Create and once the dialog has ended.
  platform::HWND Window() const { return hWnd_; }
  // The shown widget; null before Create and without a QApplication. It stays (hidden) after
  // the end until the object goes.
  QWidget* Widget() const { return widget_.get(); }
  bool Running() const { return running_ && !ended_; }
  bool Ended() const { return ended_; }
  // The result: the cancel code until the dialog ends with another.
  int Result() const { return result_; }

 protected:
  enum class Unseen { kWorks, kRefused };

  // `cancelCode`: the result of the cancel command (IDCANCEL, or `cancelButton` when the
  // layout's button has an id of its own), of WM_CLOSE, of the window destroyed from elsewhere
  // and of a quit of the program. `unseen`: whether the dialog works without its widget.
  explicit CModalDialog(int cancelCode, int cancelButton = platform::IDCANCEL,
                        Unseen unseen = Unseen::kWorks);

  // The dialog's widget, its controls named by their ids; `hDlg` is the dialog's window, to
  // which the widget sends its commands.
  virtual std::unique_ptr<QWidget> MakeWidget(platform::HWND hDlg) = 0;
  // The dialog is being set up; the widget (when there is one) exists and is not shown yet.
  virtual void OnInitDialog() {}
  // The widget has just been shown.
  virtual void OnShown() {}
  // The dialog's messages. The base takes the cancel command and WM_CLOSE to OnCancel, and ends
  // the dialog cancelled when its window is destroyed from elsewhere.
  virtual platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam);
  virtual void OnCancel();
  // The dialog is ending; its window still exists (its timers stop here).
  virtual void OnEnd() {}
  // A quit of the program is ending the dialog.
  virtual void OnQuit() {}

  // Ends the dialog with `code`; only the first end counts.
  void EndDialog(int code);

  platform::HWND hWnd_ = 0;
  std::unique_ptr<QWidget> widget_;
  bool ended_ = false;

 private:
  friend class CModalDialogWnd;

  void DestroyOwnWindow();

  const int cancelCode_;
  const int cancelButton_;
  const Unseen unseen_;
  int result_;
  bool running_ = false;
  platform::ModalLoop loop_;
};

// The frame of a dialog whose MakeWidget makes a `View`.
template <class View>
class CModalDialogOf : public CModalDialog {
 public:
  View* Widget() const { return static_cast<View*>(CModalDialog::Widget()); }

 protected:
  using CModalDialog::CModalDialog;
};

// Sends the dialog window `hDlg` the WM_COMMAND of control `id` with notification `code`.
void SendCommand(platform::HWND hDlg, int id, unsigned code = 0);

}  // namespace dialogs
