/*
 * Draws the notification icons in code. Each icon is a coloured round badge with arcs, optionally
 * crossed by a red slash, rendered at 16 and 32 pixels. LoadAppIcon maps a resource number to its
 * colours, and LoadAppIcons picks the base's mode icon together with the busy and logged-out
 * icons.
 */
#include "icons.h"

#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kSize = 16;

// A round badge with ridge-like arcs; the colours tell the icons apart.
QIcon Badge(QColor fill, QColor ridges, bool slashed) {
  QIcon icon;
  // Scales 1 and 2 give 16- and 32-pixel pixmaps from the same drawing, because the painter is
  // scaled to keep 16-unit coordinates.
  for (int scale : {1, 2}) {
    QPixmap pixmap(kSize * scale, kSize * scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.setPen(QPen(fill.darker(160), 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ridges, 1.1));
    for (int r = 2; r <= 6; r += 2) {
      // Qt arc angles are in sixteenths of a degree. The upper arc runs from 20 to 160 degrees and
      // the lower one from 200 to 310 degrees, at radii 2, 4 and 6 around (8, 9).
      p.drawArc(QRectF(8 - r, 9 - r, 2 * r, 2 * r), 20 * 16, 140 * 16);
      p.drawArc(QRectF(8 - r, 9 - r, 2 * r, 2 * r), 200 * 16, 110 * 16);
    }
    if (slashed) {
      p.setPen(QPen(QColor(200, 30, 30), 2));
      p.drawLine(QPointF(3, 13), QPointF(13, 3));
    }
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

QIcon LoadAppIcon(int resource) {
  switch (resource) {
    case kIconProduction:
      return Badge(QColor(40, 110, 200), Qt::white, false);
    case kIconTest:
      return Badge(QColor(235, 140, 20), Qt::white, false);
    case kIconBusy:
      return Badge(QColor(220, 40, 40), QColor(255, 230, 120), false);
    case kIconLoggedOut:
      return Badge(QColor(150, 150, 150), QColor(235, 235, 235), true);
    default:
      return {};
  }
}

CAppIcons LoadAppIcons(int baseMode) {
  // Base 1 gives the test icon; any other value gives the production icon.
  return {LoadAppIcon(baseMode == 1 ? kIconTest : kIconProduction), LoadAppIcon(kIconBusy),
          LoadAppIcon(kIconLoggedOut)};
}
