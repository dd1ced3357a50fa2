/*
 * Shows an application icon with a tooltip, either through QSystemTrayIcon when the desktop offers
 * a tray or in a small StandIn window otherwise, and reports mouse activity back to an owner
 * window. Clicks are translated into Windows mouse message numbers and sent through PostMessage
 * with the caller's callback message, the icon id as wParam and the mouse message as lParam.
 * NotifyIcon is a thin wrapper: Add builds the Impl once, Delete destroys it, and SetIcon and
 * SetTip return false before Add or after Delete.
 */
#include "platform/notify_icon.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/cp1252.h"
#include "platform/user_prompt.h"
#include "platform/window.h"

namespace platform {
namespace {

constexpr UINT kMiddleButtonDown = 0x0207;

// Tips arrive as CP1252 bytes; they are converted to UTF-8 first because fromStdString reads
// UTF-8.
QString Q(const std::string& cp1252) {
  return QString::fromStdString(Cp1252ToUtf8(cp1252));
}

// The stand-in for the notification area: a small window that forwards clicks.
class StandIn : public QWidget {
 public:
  // The Menu button reports a right-button press, so the owner handles it exactly like a right
  // click on the icon. The layout and labels are children of this widget and are destroyed with
  // it.
  StandIn(std::function<void(UINT)> report) : report_(std::move(report)) {
    setWindowTitle(QStringLiteral("DedalSvc"));
    auto* row = new QHBoxLayout(this);  // owned by this widget
    icon_ = new QLabel(this);
    icon_->setFixedSize(32, 32);
    tip_ = new QLabel(this);
    // Plain text, so a tip containing '<' is shown literally instead of being read as markup.
    tip_->setTextFormat(Qt::PlainText);
    auto* menu = new QPushButton(QStringLiteral("Men\u00fa\u2026"), this);
    row->addWidget(icon_);
    row->addWidget(tip_, 1);
    row->addWidget(menu);
    connect(menu, &QPushButton::clicked, this, [this] { report_(WM_RBUTTONDOWN); });
    setMinimumWidth(280);
  }
  void SetIcon(const QIcon& icon) {
    icon_->setPixmap(icon.pixmap(32, 32));
    setWindowIcon(icon);
  }
  void SetTip(const QString& tip) {
    tip_->setText(tip);
    setToolTip(tip);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Only the right button is told apart; left and middle presses both report WM_LBUTTONDOWN.
    report_(e->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN);
  }
  void mouseDoubleClickEvent(QMouseEvent*) override { report_(WM_LBUTTONDBLCLK); }
  // The program ends through its menu, as it does from the notification area.
  void closeEvent(QCloseEvent* e) override { e->ignore(); }

 private:
  std::function<void(UINT)> report_;
  QLabel* icon_;
  QLabel* tip_;
};

}  // namespace

class NotifyIcon::Impl {
 public:
  Impl(HWND hWnd, UINT id, UINT msg) : hWnd_(hWnd), id_(id), msg_(msg) {
    // The lambda captures this, so every notice uses the current window, message and id; the tray
    // and StandIn that hold copies of it are owned by Impl and die with it, so the capture never
    // outlives Impl.
    auto report = [this](UINT mouse) { PostMessage(hWnd_, msg_, id_, static_cast<LPARAM>(mouse)); };
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
      tray_ = std::make_unique<QSystemTrayIcon>();
      QObject::connect(tray_.get(), &QSystemTrayIcon::activated,
                       [report](QSystemTrayIcon::ActivationReason why) {
                         switch (why) {
                           case QSystemTrayIcon::Trigger:
                             report(WM_LBUTTONDOWN);
                             break;
                           case QSystemTrayIcon::Context:
                             report(WM_RBUTTONDOWN);
                             break;
                           case QSystemTrayIcon::DoubleClick:
                             report(WM_LBUTTONDBLCLK);
                             break;
                           case QSystemTrayIcon::MiddleClick:
                             report(kMiddleButtonDown);
                             break;
                           default:
                             break;
                         }
                       });
    } else {
      standIn_ = std::make_unique<StandIn>(report);
    }
  }
  void Show() {
    if (tray_) tray_->show();
    // Without a usable display the StandIn window is created but stays hidden, so it produces no
    // notices.
    if (standIn_ && HasDisplay()) standIn_->show();
  }
  void SetIcon(const QIcon& icon) {
    if (tray_) tray_->setIcon(icon);
    if (standIn_) standIn_->SetIcon(icon);
  }
  void SetTip(const std::string& tip) {
    if (tray_) tray_->setToolTip(Q(tip));
    if (standIn_) standIn_->SetTip(Q(tip));
  }
  bool InTray() const { return tray_ != nullptr; }
  QWidget* StandInWindow() const { return standIn_.get(); }

 private:
  HWND hWnd_;
  UINT id_;
  UINT msg_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<StandIn> standIn_;
};

// Defaulted here, where Impl is a complete type, because unique_ptr needs the full type to destroy
// it.
NotifyIcon::NotifyIcon() = default;
NotifyIcon::~NotifyIcon() = default;

bool NotifyIcon::Add(HWND hWnd, UINT id, UINT callbackMsg, const QIcon& icon,
                     const std::string& tip) {
  // A second Add without Delete is refused, keeping one icon per object; icon and tip are applied
  // before Show so the first visible state already has them.
  if (impl_) return false;
  impl_ = std::make_unique<Impl>(hWnd, id, callbackMsg);
  impl_->SetIcon(icon);
  tip_ = tip;
  impl_->SetTip(tip);
  impl_->Show();
  return true;
}

bool NotifyIcon::SetIcon(const QIcon& icon) {
  if (!impl_) return false;
  impl_->SetIcon(icon);
  return true;
}

bool NotifyIcon::SetTip(const std::string& tip) {
  if (!impl_) return false;
  tip_ = tip;
  impl_->SetTip(tip);
  return true;
}

bool NotifyIcon::Delete() {
  if (!impl_) return false;
  // Destroying Impl removes the tray icon or the StandIn window; Add may be called again
  // afterwards.
  impl_.reset();
  return true;
}

bool NotifyIcon::Shown() const {
  return impl_ != nullptr;
}
bool NotifyIcon::InTray() const {
  return impl_ && impl_->InTray();
}
QWidget* NotifyIcon::StandInWindow() const {
  return impl_ ? impl_->StandInWindow() : nullptr;
}

}  // namespace platform
