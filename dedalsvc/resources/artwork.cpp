/*
 * Draws each dialog picture afresh into an opaque RGB32 image that Canvas fills with the dialog
 * background, so the pictures blend into the dialogs. Banner, Decoration and LightPicture paint
 * with an antialiased QPainter and end it before returning, while Separator sets pixels directly.
 * No state is shared between calls beyond the colour constants.
 */
#include "artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace artwork {
namespace {

constexpr QRgb kBannerDeep = qRgb(22, 36, 84);
constexpr QRgb kRidge = qRgb(150, 180, 235);
constexpr QRgb kEtchDark = qRgb(30, 47, 83);
constexpr QRgb kEtchLight = qRgb(120, 150, 210);

// Format_RGB32 has no alpha, so every pixel, including those never painted, shows `fill`.
QImage Canvas(QSize size, QRgb fill) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(fill);
  return image;
}

// Concentric open loops, as the ridges around the core of a print, centred on `centre`.
void DrawRidges(QPainter& p, QPointF centre, double radius, int loops) {
  for (int i = 0; i < loops; ++i) {
    // Loop radii grow evenly to `radius`: with radius 20 and 6 loops they are about 3.3, 6.7, ...
    // 20.
    const double r = radius * (i + 1) / loops;
    // Each loop is 0.8 times as wide as it is tall. For r = 20 the box is 32 x 40 around the
    // centre.
    QRectF box(centre.x() - r * 0.8, centre.y() - r, r * 1.6, r * 2.0);
    // Each loop leaves a gap at the bottom, turning a little further for the outer ones.
    p.drawArc(box, (-60 + 8 * i) * 16, 300 * 16);
  }
}

}  // namespace

QImage Banner() {
  QImage image = Canvas(kBannerSize, kDialogBackground);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // A horizontal gradient across the full width that runs from the deep blue into the background,
  // so the right end of the banner merges with the dialog.
  QLinearGradient shade(0, 0, kBannerSize.width(), 0);
  shade.setColorAt(0.0, QColor::fromRgb(kBannerDeep));
  shade.setColorAt(1.0, QColor::fromRgb(kDialogBackground));
  p.fillRect(image.rect(), shade);

  p.setPen(QPen(QColor::fromRgb(kRidge), 1.6));
  // With radius 20 around (30, 26) the outer loop spans y 6 to 46 and x 14 to 46, inside the
  // 52-pixel height and left of the name.
  DrawRidges(p, QPointF(30, 26), 20, 6);

  QFont name(QStringLiteral("Arial"));
  name.setPixelSize(26);
  name.setBold(true);
  p.setFont(name);
  p.setPen(Qt::white);
  // The name's box starts at x 62, clear of the ridges, which end at x 46.
  p.drawText(QRect(62, 4, 300, 34), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("DedalSvc"));
  p.setPen(QPen(QColor(255, 255, 0), 2));
  // A yellow underline beneath the name.
  p.drawLine(QPointF(64, 42), QPointF(230, 42));
  p.end();
  return image;
}

QImage Decoration(QSize size) {
  QImage image = Canvas(size, kDialogBackground);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgb(kRidge), 1.2));
  const int waves = 3;
  for (int k = 0; k < waves; ++k) {
    QPainterPath path;
    // The waves sit at quarters of the height: for a height of 40, at 10, 20 and 30.
    const double base = size.height() * (k + 1.0) / (waves + 1.0);
    // x runs up to the width itself so each path reaches the right edge.
    for (int x = 0; x <= size.width(); ++x) {
      // Amplitude 2.5 pixels and period 24 pixels. Each wave is shifted 7 pixels along x from the
      // one before, so they do not line up.
      const double y = base + 2.5 * std::sin((x + 7.0 * k) * 2.0 * std::numbers::pi / 24.0);
      if (x == 0)
        path.moveTo(x, y);
      else
        path.lineTo(x, y);
    }
    p.drawPath(path);
  }
  p.end();
  return image;
}

QImage Separator(int width) {
  QImage image = Canvas(QSize(width, 4), kDialogBackground);
  for (int x = 0; x < width; ++x) {
    // Row 1 is dark and row 2 is light, while rows 0 and 3 keep the background.
    image.setPixel(x, 1, kEtchDark);
    image.setPixel(x, 2, kEtchLight);
  }
  return image;
}

QImage LightPicture(Light light) {
  QColor lit;
  // Each of the three enum values sets `lit`.
  switch (light) {
    case Light::kOff:
      lit = QColor(90, 96, 110);
      break;
    case Light::kYellow:
      lit = QColor(255, 230, 0);
      break;
    case Light::kRed:
      lit = QColor(230, 20, 20);
      break;
  }
  QImage image = Canvas(QSize(kLightSide, kLightSide), kDialogBackground);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // A 2-pixel inset: with kLightSide 24 the lamp is 20 x 20.
  const QRectF lamp(2, 2, kLightSide - 4, kLightSide - 4);
  // The highlight centre sits 3 pixels up and to the left of the lamp's centre, with radius 20 /
  // 1.6 = 12.5, giving a lit-from-above look.
  QRadialGradient glow(lamp.center() - QPointF(3, 3), lamp.width() / 1.6);
  glow.setColorAt(0.0, lit.lighter(160));
  glow.setColorAt(0.5, lit);
  glow.setColorAt(1.0, lit.darker(170));
  p.setBrush(glow);
  p.setPen(QPen(QColor(20, 30, 60), 1.5));
  p.drawEllipse(lamp);
  p.end();
  return image;
}

}  // namespace artwork
