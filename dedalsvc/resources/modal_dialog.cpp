#include "modal_dialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "platform/cp1252.h"
#include "platform/user_prompt.h"

namespace dialogs {
namespace {

constexpr const char* kDialogClass = "#32770";

}  // namespace

// The dialog's window: its messages go to the dialog while that lives.
class CModalDialogWnd : public platform::CWindow {
 public:
  explicit CModalDialogWnd(CModalDialog* dlg) : dlg_(dlg) {}
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam,
                            platform::LPARAM lParam) override {
    if (dlg_) return dlg_->WndProc(msg, wParam, lParam);
    return CWindow::WndProc(msg, wParam, lParam);
  }
  void Detach() { dlg_ = nullptr; }

 private:
  CModalDialog* dlg_;
};

void SendCommand(platform::HWND hDlg, int id, unsigned code) {
  const auto wParam = static_cast<platform::WPARAM>((code & 0xFFFFu) << 16) |
                      static_cast<platform::WPARAM>(id & 0xFFFF);
  platform::SendMessage(hDlg, platform::WM_COMMAND, wParam, 0);
}

CModalDialog::CModalDialog(int cancelCode, int cancelButton, Unseen unseen)
    : cancelCode_(cancelCode), cancelButton_(cancelButton), unseen_(unseen), result_(cancelCode) {}

CModalDialog::~CModalDialog() {
  if (widget_) widget_->hide();
  widget_.reset();
  DestroyOwnWindow();
}

bool CModalDialog::Create(const std::string& title) {
  if (hWnd_ || ended_) return false;
  // Widgets need a QApplication; without one a dialog that allows it works unseen.
  const bool seen = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  if (!seen && unseen_ == Unseen::kRefused) return false;
  if (!platform::IsWindowClassRegistered(kDialogClass)) platform::RegisterWindowClass(kDialogClass);
  hWnd_ = platform::CreateWindow<CModalDialogWnd>(kDialogClass, title, 0, this);
  if (!hWnd_) return false;
  if (seen) {
    widget_ = MakeWidget(hWnd_);
    widget_->setWindowTitle(QString::fromStdString(platform::Cp1252ToUtf8(title)));
    widget_->setWindowIcon(QApplication::windowIcon());
  }
  OnInitDialog();
  if (!widget_ || ended_) return true;
  if (QScreen* screen = QGuiApplication::primaryScreen())
    widget_->move(screen->availableGeometry().center() - widget_->rect().center());
  widget_->show();
  if (platform::HasDisplay()) {
    widget_->raise();
    widget_->activateWindow();
  }
  OnShown();
  return true;
}

int CModalDialog::RunLoop() {
  if (ended_ || !hWnd_) return result_;
  running_ = true;
  // A quit from elsewhere ends the loop without an end of the dialog's own.
  if (!loop_.Run() && !ended_) {
    OnQuit();
    EndDialog(cancelCode_);
  }
  running_ = false;
  return result_;
}

int CModalDialog::DoModal(const std::string& title) {
  if (!Create(title)) return cancelCode_;
  return RunLoop();
}

void CModalDialog::EndDialog(int code) {
  if (ended_) return;
  ended_ = true;
  result_ = code;
  OnEnd();
  // The widget may be inside one of its own handlers: it is hidden now and goes with the object.
  if (widget_) widget_->hide();
  DestroyOwnWindow();
  platform::EndModalLoop(loop_.Id(), code);
}

void CModalDialog::DestroyOwnWindow() {
  if (auto* w = dynamic_cast<CModalDialogWnd*>(platform::WindowFromHandle(hWnd_))) {
    w->Detach();
    platform::DestroyWindow(hWnd_);
  }
  hWnd_ = 0;
}

platform::LRESULT CModalDialog::WndProc(platform::UINT msg, platform::WPARAM wParam,
                                        platform::LPARAM /*lParam*/) {
  switch (msg) {
    case platform::WM_COMMAND: {
      const auto id = platform::LoWord(wParam);
      if (id == static_cast<std::uint32_t>(platform::IDCANCEL) ||
          id == static_cast<std::uint32_t>(cancelButton_))
        OnCancel();
      return 0;
    }
    case platform::WM_CLOSE:
      OnCancel();
      return 0;
    case platform::WM_DESTROY:
      // Destroyed from elsewhere while it runs: the dialog cannot go on without its window.
      hWnd_ = 0;
      EndDialog(cancelCode_);
      return 0;
    default:
      return 0;
  }
}

void CModalDialog::OnCancel() {
  EndDialog(cancelCode_);
}

}  // namespace dialogs
