/*
 * Builds the 225 layout in code as a frameless, always-on-top widget sized in dialog units. Each
 * label and the button gets its decimal control id as its object name, which is how SetText, Text
 * and FocusControl find them with findChild. Texts cross between Windows-1252 and Qt's UTF-16 at
 * that boundary. The button, Escape and a close request become WM_COMMANDs sent to the dialog
 * window instead of acting on the widget.
 */
#include "dialog225.h"

#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "modal_dialog.h"
#include "platform/cp1252.h"

namespace dialogs {
namespace {

constexpr const char* kMessageText = "Estamos comunicando con el servidor Zentrava.";
constexpr const char* kWaitText = "Por favor, espere un momento.";
constexpr const char* kCancelarText = "Cancelar";

// Windows-1252 bytes go to UTF-8 first, which QString::fromStdString expects.
QString Q(const std::string& cp1252) {
  return QString::fromStdString(platform::Cp1252ToUtf8(cp1252));
}

// Dialog units of an 8-point MS Sans Serif dialog in pixels (base units 6 x 13).
QRect Dlu(int x, int y, int w, int h) {
  // Horizontal units are 6/4 pixels and vertical units 13/8, with integer division truncating. The
  // 186 x 57 dialog becomes 279 x 92 pixels.
  return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

QLabel* MakeLabel(QWidget* parent, int id, const std::string& cp1252, const QRect& where) {
  auto* label = new QLabel(Q(cp1252), parent);  // owned by the parent
  // The id in decimal, for example "1041" for the counter, is the key every later lookup uses.
  label->setObjectName(QString::number(id));
  label->setAlignment(Qt::AlignCenter);
  label->setGeometry(where);
  return label;
}

}  // namespace

CDialog225::CDialog225(platform::HWND hDlg) : hDlg_(hDlg) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  setFixedSize(Dlu(0, 0, 186, 57).size());
  MakeLabel(this, kIdMessage, kMessageText, Dlu(7, 7, 172, 11));
  MakeLabel(this, kIdWait, kWaitText, Dlu(9, 19, 167, 11));
  // The counter starts at "0" until the exchange's clock writes it.
  QLabel* counter = MakeLabel(this, kIdCounter, "0", Dlu(133, 36, 38, 12));
  counter->setFrameShape(QFrame::Box);
  // StrongFocus lets this label take focus, so FocusControl(kIdCounter) can move focus off the
  // cancel button.
  counter->setFocusPolicy(Qt::StrongFocus);
  auto* cancelar = new QPushButton(Q(kCancelarText), this);  // owned by this widget
  cancelar->setObjectName(QString::number(kIdCancelar));
  cancelar->setGeometry(Dlu(67, 36, 50, 14));
  // The command carries notification code 0, and the dialog's WndProc treats kIdCancelar as its
  // cancel button.
  connect(cancelar, &QPushButton::clicked, this, [this] { SendCommand(hDlg_, kIdCancelar); });
}

void CDialog225::SetText(int id, const std::string& cp1252) {
  // An unknown id changes nothing.
  if (auto* label = findChild<QLabel*>(QString::number(id))) label->setText(Q(cp1252));
}

std::string CDialog225::Text(int id) const {
  if (auto* label = findChild<QLabel*>(QString::number(id)))
    return platform::Utf8ToCp1252(label->text().toStdString());
  return {};
}

void CDialog225::FocusControl(int id) {
  // Looks for QWidget so the button can be focused as well as the labels.
  if (auto* w = findChild<QWidget*>(QString::number(id))) w->setFocus();
}

void CDialog225::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    SendCommand(hDlg_, platform::IDCANCEL);
    return;
  }
  QWidget::keyPressEvent(e);
}

void CDialog225::closeEvent(QCloseEvent* e) {
  // The close becomes IDCANCEL, which the modal dialog frame routes to OnCancel.
  e->ignore();  // the dialog decides; it hides the widget when it ends
  SendCommand(hDlg_, platform::IDCANCEL);
}

}  // namespace dialogs
