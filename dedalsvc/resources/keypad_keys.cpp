/*
 * Draws the keypad's key faces on request instead of loading them. Each face is a transparent
 * 48-pixel pixmap holding a shaded raised key body and then either a bold digit or "K", or a red
 * erase arrow. KeypadKeyPicture maps the bitmap id to what is drawn and returns a null pixmap for
 * ids outside the set.
 */
#include "keypad_keys.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace dialogs {
namespace {

constexpr int kSide = kKeyPictureSize;

// A raised key: light rim, a face shaded from top to bottom, a dark lower edge.
void DrawKeyBody(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  // The 1.5 inset keeps the 2-pixel outline inside the pixmap, from 0.5 to 47.5.
  const QRectF outer(1.5, 1.5, kSide - 3, kSide - 3);
  p.setPen(QPen(QColor(30, 44, 80), 2));
  QLinearGradient face(0, 0, 0, kSide);
  face.setColorAt(0, QColor(250, 250, 252));
  face.setColorAt(0.55, QColor(214, 220, 232));
  face.setColorAt(1, QColor(160, 170, 192));
  p.setBrush(face);
  p.drawRoundedRect(outer, 7, 7);
  p.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
  p.setBrush(Qt::NoBrush);
  // The inner highlight sits 3 pixels in and 4 pixels up from the bottom, so the darker lower edge
  // stays visible.
  p.drawRoundedRect(outer.adjusted(3, 3, -3, -4), 5, 5);
}

void DrawLabel(QPainter& p, const QString& label) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(26);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(20, 36, 84));
  // The text box is 2 pixels short of the bottom so the label sits slightly raised on the face.
  p.drawText(QRectF(0, 0, kSide, kSide - 2), Qt::AlignCenter, label);
}

// Erase: an arrow pointing left into a bar.
void DrawErase(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(170, 30, 30));
  // mid is 23 for a 48-pixel side.
  const qreal mid = kSide / 2.0 - 1;
  QPolygonF arrow;
  // The tip is at x 10, the head is 20 pixels tall at x 22, and the shaft is 8 pixels tall up to x
  // 36. The bar then stands from 37.5 to 40.5.
  arrow << QPointF(10, mid) << QPointF(22, mid - 10) << QPointF(22, mid - 4) << QPointF(36, mid - 4)
        << QPointF(36, mid + 4) << QPointF(22, mid + 4) << QPointF(22, mid + 10);
  p.drawPolygon(arrow);
  p.drawRect(QRectF(37.5, mid - 10, 3, 20));
}

}  // namespace

QPixmap KeypadKeyPicture(int bitmapId) {
  QString label;
  // Ids 115 to 123 give the digits 1 to 9: 118 gives "4".
  if (bitmapId >= kKeyBitmap1 && bitmapId < kKeyBitmap1 + 9)
    label = QString::number(bitmapId - kKeyBitmap1 + 1);
  else if (bitmapId == kKeyBitmap0)
    label = QStringLiteral("0");
  else if (bitmapId == kKeyBitmapK)
    label = QStringLiteral("K");
  else if (bitmapId != kKeyBitmapErase)
    return {};
  QPixmap picture(kSide, kSide);
  // A transparent fill lets the rounded corners show whatever lies behind the key.
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  DrawKeyBody(p);
  if (bitmapId == kKeyBitmapErase)
    DrawErase(p);
  else
    DrawLabel(p, label);
  return picture;
}

}  // namespace dialogs
