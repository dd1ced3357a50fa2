/*
 * Implements the login dialogs' frame: a native window whose messages are forwarded to the dialog
 * object, the Qt widget the subclass builds, and a modal loop. Create makes the window, then the
 * widget, runs OnInitDialog and shows the widget; RunLoop then waits until CloseDialog ends the
 * loop. The window wrapper is detached before the window is destroyed, so later messages no longer
 * reach a dialog that is closing or gone.
 */
#include "login_dialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "platform/cp1252.h"
#include "platform/user_prompt.h"

namespace ui {
namespace {

constexpr const char* kDialogClass = "#32770";

}  // namespace

// The dialog's window: its messages go to the dialog while that lives.
class CLoginDialogWnd : public platform::CWindow {
 public:
  explicit CLoginDialogWnd(CLoginDialog* dlg) : dlg_(dlg) {}
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam,
                            platform::LPARAM lParam) override {
    // After Detach the default handling applies, so destroying the window does not send WM_DESTROY
    // back into the dialog.
    if (dlg_) return dlg_->WndProc(msg, wParam, lParam);
    return CWindow::WndProc(msg, wParam, lParam);
  }
  void Detach() { dlg_ = nullptr; }

 private:
  CLoginDialog* dlg_;
};

void SendCommand(platform::HWND hDlg, int id, unsigned code) {
  // The notification goes in the high word and the id in the low word; id 2 with code 0 gives
  // wParam 2.
  const auto wParam = static_cast<platform::WPARAM>((code & 0xFFFFu) << 16) |
                      static_cast<platform::WPARAM>(id & 0xFFFF);
  platform::SendMessage(hDlg, platform::WM_COMMAND, wParam, 0);
}

CLoginDialog::CLoginDialog(int cancelCode) : cancelCode_(cancelCode), result_(cancelCode) {}

CLoginDialog::~CLoginDialog() {
  if (widget_) widget_->hide();
  widget_.reset();
  // Only when a wrapper is still found for hWnd_ is it detached and the window destroyed; a normal
  // close has already done this and set hWnd_ to 0.
  if (auto* w = dynamic_cast<CLoginDialogWnd*>(platform::WindowFromHandle(hWnd_))) {
    w->Detach();
    platform::DestroyWindow(hWnd_);
  }
}

bool CLoginDialog::Create(const std::string& title) {
  // A second Create, or one after closing, makes nothing.
  if (hWnd_ || closed_) return false;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  // The class is registered only on first use and is shared by every dialog made after that.
  if (!platform::IsWindowClassRegistered(kDialogClass)) platform::RegisterWindowClass(kDialogClass);
  hWnd_ = platform::CreateWindow<CLoginDialogWnd>(kDialogClass, title, 0, this);
  if (!hWnd_) return false;
  widget_ = MakeWidget(hWnd_);
  widget_->setWindowTitle(QString::fromStdString(platform::Cp1252ToUtf8(title)));
  widget_->setWindowIcon(QApplication::windowIcon());
  OnInitDialog();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    widget_->move(screen->availableGeometry().center() - widget_->rect().center());
  widget_->show();
  if (platform::HasDisplay()) {
    widget_->raise();
    widget_->activateWindow();
  }
  return true;
}

int CLoginDialog::RunLoop() {
  if (closed_ || !hWnd_) return result_;
  // A quit from elsewhere ends the loop without a close of the dialog's own.
  if (!loop_.Run() && !closed_) CloseDialog(cancelCode_);
  return result_;
}

int CLoginDialog::DoModal(const std::string& title) {
  if (!Create(title)) return cancelCode_;
  return RunLoop();
}

void CLoginDialog::CloseDialog(int code) {
  // closed_ is set before OnClose and the teardown, so a close requested again during them returns
  // here.
  if (closed_) return;
  closed_ = true;
  result_ = code;
  OnClose();
  // The widget may be inside one of its own handlers: it is hidden now and goes with the object.
  if (widget_) widget_->hide();
  if (auto* w = dynamic_cast<CLoginDialogWnd*>(platform::WindowFromHandle(hWnd_))) {
    w->Detach();
    platform::DestroyWindow(hWnd_);
  }
  // hWnd_ is cleared before the loop ends, so Window() already reports 0 to code that runs once
  // the loop returns.
  hWnd_ = 0;
  platform::EndModalLoop(loop_.Id(), code);
}

platform::LRESULT CLoginDialog::WndProc(platform::UINT msg, platform::WPARAM /*wParam*/,
                                        platform::LPARAM /*lParam*/) {
  switch (msg) {
    case platform::WM_CLOSE:
      CloseDialog(cancelCode_);
      return 0;
    case platform::WM_DESTROY:
      // Destroyed from elsewhere: the dialog cannot go on without its window.
      hWnd_ = 0;
      CloseDialog(cancelCode_);
      return 0;
    default:
      return 0;
  }
}

}  // namespace ui
