#include "modal_dialog.h"

#include <QApplication>

#include "dialog225.h"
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

CModalDialog::CModalDialog(int cancelCode) : cancelCode_(cancelCode), result_(cancelCode) {}

CModalDialog::~CModalDialog() {
  if (widget_) widget_->hide();
  widget_.reset();
  if (auto* w = dynamic_cast<CModalDialogWnd*>(platform::WindowFromHandle(hWnd_))) {
    w->Detach();
    platform::DestroyWindow(hWnd_);
  }
}

bool CModalDialog::Create(const std::string& title) {
  if (!platform::IsWindowClassRegistered(kDialogClass)) platform::RegisterWindowClass(kDialogClass);
  hWnd_ = platform::CreateWindow<CModalDialogWnd>(kDialogClass, title, 0, this);
  if (!hWnd_) return false;
  // Widgets need a QApplication; without one the dialog works unseen.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    widget_ = std::make_unique<CDialog225>(hWnd_);
    widget_->setWindowTitle(QString::fromStdString(platform::Cp1252ToUtf8(title)));
    widget_->ShowCentred();
  }
  return true;
}

int CModalDialog::RunLoop() {
  if (ended_) return result_;
  running_ = true;
  // A quit from elsewhere ends the loop without an end of the dialog's own.
  if (!loop_.Run() && !ended_) {
    OnQuit();
    EndDialog(cancelCode_);
  }
  running_ = false;
  return result_;
}

void CModalDialog::EndDialog(int code) {
  if (ended_) return;
  ended_ = true;
  result_ = code;
  OnEnd();
  if (widget_) widget_->hide();
  platform::EndModalLoop(loop_.Id(), code);
}

platform::LRESULT CModalDialog::WndProc(platform::UINT msg, platform::WPARAM wParam,
                                        platform::LPARAM /*lParam*/) {
  switch (msg) {
    case platform::WM_COMMAND:
      if (platform::LoWord(wParam) == static_cast<std::uint32_t>(platform::IDCANCEL) ||
          platform::LoWord(wParam) == static_cast<std::uint32_t>(kIdCancelar))
        OnCancel();
      return 0;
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
