/*
 * Builds the verification dialog's widget in code and gives the dialog access to its controls by
 * numeric id. The constructor lays out each control in dialog units converted to pixels and gives
 * it its id as object name, so the id-based getters and setters find it again with findChild. A
 * lookup for an id with no control does nothing or returns an empty value. Text crosses this
 * boundary as Windows-1252 and is converted to and from the labels' UTF-8. The Cancelar button,
 * Escape and closing the window all become the cancel command sent to the dialog's window, which
 * decides what happens next.
 */
#include "dlg_verifica_view.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <array>

#include "artwork.h"
#include "dlg_verifica_ids.h"
#include "hands_picture.h"
#include "modal_dialog.h"
#include "platform/cp1252.h"
#include "platform/user_prompt.h"
#include "platform/window.h"

namespace verifica {
namespace {

constexpr const char* kCancelarText = "Cancelar";
constexpr QSize kFingerprintSize{192, 208};

// Dialog units in pixels, as Windows converts them for an 8-point MS Sans Serif dialog (base
// units 6 x 13 at 96 dpi).
QPoint DluPoint(int x, int y) {
  // Integer division truncates; for example DluPoint(8, 118) gives x = 8*6/4 = 12 and y = 118*13/8
  // = 1534/8 = 191.
  return QPoint(x * 6 / 4, y * 13 / 8);
}
QRect Dlu(int x, int y, int w, int h) {
  // Origin and size convert the same way; Dlu(0, 0, 276, 292) gives 414 by 474 pixels (3796/8
  // truncated), the dialog's fixed size.
  return QRect(DluPoint(x, y), QSize(w * 6 / 4, h * 13 / 8));
}

QString Q(const std::string& cp1252) {
  return QString::fromStdString(platform::Cp1252ToUtf8(cp1252));
}

QLabel* MakeText(QWidget* parent, int id, const QRect& where, Qt::Alignment align,
                 const QColor& colour = Qt::white) {
  auto* label = new QLabel(parent);  // owned by the parent
  label->setObjectName(QString::number(id));
  label->setAlignment(align);
  label->setGeometry(where);
  // The colour goes into the palette's WindowText role, which a QLabel draws its text with; the
  // default is white on the dialog's background.
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

// A picture control sized to its picture, as a static picture control is.
QLabel* MakePicture(QWidget* parent, const QString& name, QPoint at, QSize size,
                    const QImage& picture = QImage()) {
  auto* label = new QLabel(parent);  // owned by the parent
  label->setObjectName(name);
  label->setGeometry(QRect(at, size));
  // A null picture leaves the label empty but already sized, ready for a picture set later through
  // SetPicture.
  if (!picture.isNull()) label->setPixmap(QPixmap::fromImage(picture));
  return label;
}

}  // namespace

QFont DialogFont(const char* family, int height, int width) {
  QFont font{QString::fromLatin1(family)};
  font.setPixelSize(height);
  font.setBold(true);
  const int average = QFontMetrics(font).averageCharWidth();
  // The stretch is the percentage that scales the family's average width to `width`, clamped to
  // Qt's 25 to 400 range; for example a width of 9 against an average of 12 pixels gives 100*9/12
  // = 75. A zero average or width leaves the font unstretched.
  if (average > 0 && width > 0) font.setStretch(qBound(25, 100 * width / average, 400));
  return font;
}

CDlgVerificaView::CDlgVerificaView(platform::HWND hDlg) : hDlg_(hDlg) {
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  // The size is fixed before the separators are made, because they take width() as their length.
  setFixedSize(Dlu(0, 0, 276, 292).size());
  QPalette background = palette();
  background.setColor(QPalette::Window, QColor::fromRgb(artwork::kDialogBackground));
  setPalette(background);
  setAutoFillBackground(true);

  MakePicture(this, QStringLiteral("banner"), QPoint(0, 0), artwork::kBannerSize,
              artwork::Banner());
  MakeText(this, kIdIdentity, Dlu(4, 34, 268, 12), Qt::AlignCenter);
  MakeText(this, kIdName, Dlu(4, 47, 268, 12), Qt::AlignCenter);
  MakePicture(this, QStringLiteral("separator1"), DluPoint(0, 61), QSize(width(), 4),
              artwork::Separator(width()));
  MakeText(this, kIdPlace, Dlu(4, 64, 268, 16), Qt::AlignCenter);
  MakeText(this, kIdWhichFinger, Dlu(4, 80, 268, 16), Qt::AlignCenter);
  MakeText(this, kIdOnReader, Dlu(4, 96, 268, 16), Qt::AlignCenter);
  MakePicture(this, QStringLiteral("separator2"), DluPoint(0, 114), QSize(width(), 4),
              artwork::Separator(width()));

  // The fingerprint and hands controls start without a picture and are filled later through
  // SetPicture.
  MakePicture(this, QString::number(kIdFingerprint), DluPoint(8, 118), kFingerprintSize);
  MakePicture(this, QString::number(kIdHands), DluPoint(142, 118), artwork::kHandsSize);
  // The lights as the dialog starts: the first attempt's is lit.
  const std::array<std::pair<int, int>, 3> lights = {
      {{kIdLight1, 158}, {kIdLight2, 190}, {kIdLight3, 222}}};
  for (const auto& [id, x] : lights) {
    // At DLU x 158, 190 and 222 and y 212, the lights land at pixel x 237, 285 and 333 and pixel y
    // 344.
    MakePicture(
        this, QString::number(id), DluPoint(x, 212),
        QSize(artwork::kLightSide, artwork::kLightSide),
        artwork::LightPicture(id == kIdLight1 ? artwork::Light::kYellow : artwork::Light::kOff));
  }
  const QSize decoration(artwork::kHandsSize.width(), 16);
  MakePicture(this, QStringLiteral("decoration"), DluPoint(142, 232), decoration,
              artwork::Decoration(decoration));

  QLabel* mismatch =
      MakeText(this, kIdMismatch, Dlu(4, 250, 268, 22), Qt::AlignCenter, QColor(255, 255, 0));
  // Word wrap lets a long mismatch message use the label's 22-unit height instead of running past
  // its sides.
  mismatch->setWordWrap(true);
  MakeText(this, kIdTiming, Dlu(8, 278, 100, 10), Qt::AlignLeft | Qt::AlignVCenter);

  auto* cancelar = new QPushButton(Q(kCancelarText), this);  // owned by this widget
  cancelar->setObjectName(QString::number(kIdCancel));
  cancelar->setGeometry(Dlu(218, 275, 50, 14));
  // A click does not close the widget itself; it only sends the cancel command.
  connect(cancelar, &QPushButton::clicked, this, [this] { Cancel(); });
}

void CDlgVerificaView::SetText(int id, const std::string& cp1252) {
  if (auto* label = findChild<QLabel*>(QString::number(id))) label->setText(Q(cp1252));
}

std::string CDlgVerificaView::Text(int id) const {
  if (auto* label = findChild<QLabel*>(QString::number(id)))
    return platform::Utf8ToCp1252(label->text().toStdString());
  return {};
}

void CDlgVerificaView::SetControlFont(int id, const QFont& font) {
  if (auto* w = findChild<QWidget*>(QString::number(id))) w->setFont(font);
}

QFont CDlgVerificaView::ControlFont(int id) const {
  if (auto* w = findChild<QWidget*>(QString::number(id))) return w->font();
  return QFont();
}

void CDlgVerificaView::SetPicture(int id, const QImage& picture) {
  auto* label = findChild<QLabel*>(QString::number(id));
  if (!label) return;
  // clear() removes the shown pixmap, leaving the control blank.
  if (picture.isNull())
    label->clear();
  else
    label->setPixmap(QPixmap::fromImage(picture));
}

QImage CDlgVerificaView::Picture(int id) const {
  auto* label = findChild<QLabel*>(QString::number(id));
  if (!label) return QImage();
  QPixmap shown = label->pixmap();
  // A label that holds no pixmap gives a null QPixmap, which is reported as a null image.
  return shown.isNull() ? QImage() : shown.toImage();
}

void CDlgVerificaView::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    Cancel();
    return;
  }
  // Any other key goes to the base handler as usual.
  QWidget::keyPressEvent(e);
}

void CDlgVerificaView::closeEvent(QCloseEvent* e) {
  e->ignore();  // the dialog decides; it hides the widget when it closes
  // The close request becomes the same cancel command as the button and Escape.
  Cancel();
}

void CDlgVerificaView::Cancel() {
  dialogs::SendCommand(hDlg_, kIdCancel);
}

}  // namespace verifica
