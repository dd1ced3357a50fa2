/*
 * Builds a fixed-size Qt form whose controls are found by their numeric ids, and turns its
 * buttons, keys, label clicks and close requests into commands sent to the dialog handle given at
 * construction. Each control's object name is its id in decimal, and that name is how Control,
 * SetText, Text, ShowControl and SetBanner reach it later. Text comes in and goes out as
 * Windows-1252 bytes and is converted to and from UTF-8 on every read and write.
 */
#include "rut_form.h"

#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "modal_dialog.h"
#include "platform/cp1252.h"

namespace ui {
namespace {

constexpr const char* kAceptarText = "Aceptar";
constexpr const char* kTerminarText = "Terminar";

// Converts Windows-1252 bytes to a QString by way of UTF-8, so the button captions and callers'
// texts keep their accented letters.
QString Q(const std::string& cp1252) {
  return QString::fromStdString(platform::Cp1252ToUtf8(cp1252));
}

}  // namespace

// Scales dialog units by 6/4 across and 13/8 down with integer division, so Dlu(10, 8, 50, 14)
// gives x 15, y 13, width 75 and height 22.
QRect Dlu(int x, int y, int w, int h) {
  return QRect(x * 6 / 4, y * 13 / 8, w * 6 / 4, h * 13 / 8);
}

CClickLabel::CClickLabel(QWidget* parent, platform::HWND hDlg, int id)
    : QLabel(parent), hDlg_(hDlg), id_(id) {
  setObjectName(QString::number(id));
}

void CClickLabel::mousePressEvent(QMouseEvent* e) {
  // Only the left button sends the command, but the press is accepted in every case so it does not
  // pass on to the parent form.
  if (e->button() == Qt::LeftButton) dialogs::SendCommand(hDlg_, id_);
  e->accept();
}

CRutForm::CRutForm(platform::HWND hDlg, int w, int h, const QRect& banner, const QRect& prompt,
                   QPoint aceptarAt, QPoint terminarAt)
    : hDlg_(hDlg) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  // Only the form's size and the button rectangles go through Dlu; the banner and prompt
  // rectangles are applied as given, in pixels.
  setFixedSize(Dlu(0, 0, w, h).size());
  QPalette colours = palette();
  colours.setColor(QPalette::Window, kDialogColour);
  colours.setColor(QPalette::WindowText, Qt::white);
  setPalette(colours);
  setAutoFillBackground(true);

  auto* bannerLabel = new QLabel(this);  // the children are owned by this widget
  bannerLabel->setObjectName(QString::number(kIdBanner));
  bannerLabel->setGeometry(banner);

  auto* promptLabel = new QLabel(this);
  promptLabel->setObjectName(QString::number(kIdPrompt));
  promptLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  promptLabel->setGeometry(prompt);

  auto* aceptar = new QPushButton(Q(kAceptarText), this);
  aceptar->setObjectName(QString::number(kIdAceptar));
  aceptar->setGeometry(Dlu(aceptarAt.x(), aceptarAt.y(), 50, 14));
  aceptar->setDefault(true);
  connect(aceptar, &QPushButton::clicked, this,
          [this] { dialogs::SendCommand(hDlg_, kIdAceptar); });
  auto* terminar = new QPushButton(Q(kTerminarText), this);
  terminar->setObjectName(QString::number(kIdTerminar));
  terminar->setGeometry(Dlu(terminarAt.x(), terminarAt.y(), 50, 14));
  connect(terminar, &QPushButton::clicked, this,
          [this] { dialogs::SendCommand(hDlg_, kIdTerminar); });
}

QWidget* CRutForm::Control(int id) const {
  // Searches direct children only, by the decimal id set as object name. An unknown id gives null,
  // and when two children share an id either one may be returned.
  return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void CRutForm::SetText(int id, const std::string& cp1252) {
  QWidget* w = Control(id);
  // Controls that are neither labels nor line edits, and unknown ids, are left unchanged.
  if (auto* label = qobject_cast<QLabel*>(w)) label->setText(Q(cp1252));
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(Q(cp1252));
}

std::string CRutForm::Text(int id) const {
  QWidget* w = Control(id);
  if (auto* label = qobject_cast<QLabel*>(w))
    return platform::Utf8ToCp1252(label->text().toStdString());
  if (auto* edit = qobject_cast<QLineEdit*>(w))
    return platform::Utf8ToCp1252(edit->text().toStdString());
  return {};
}

void CRutForm::ShowControl(int id, bool show) {
  if (QWidget* w = Control(id)) w->setVisible(show);
}

void CRutForm::SetBanner(const QPixmap& picture) {
  if (auto* label = qobject_cast<QLabel*>(Control(kIdBanner))) {
    // A picture control takes the size of its picture.
    label->setPixmap(picture);
    label->resize(picture.size());
  }
}

void CRutForm::keyPressEvent(QKeyEvent* e) {
  // Escape and Return become commands whenever the key reaches the form, whichever child has
  // focus; every other key goes to the base handler.
  switch (e->key()) {
    case Qt::Key_Escape:
      dialogs::SendCommand(hDlg_, kIdTerminar);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      dialogs::SendCommand(hDlg_, kIdAceptar);
      return;
    default:
      QWidget::keyPressEvent(e);
  }
}

void CRutForm::closeEvent(QCloseEvent* e) {
  e->ignore();  // the dialog decides; it hides the widget when it closes
  dialogs::SendCommand(hDlg_, kIdTerminar);
}

}  // namespace ui
