#include "hands_picture.h"

#include <QPainter>
#include <QRgb>
#include <QTransform>

#include <array>

namespace artwork {
namespace {

constexpr int kBackground = 0;
constexpr int kOutline = 1;
constexpr int kBack = 2;
constexpr int kNail = 3;

// A finger of the left hand as drawn: its rectangle before turning and the turn in degrees
// about the rectangle's bottom centre.
struct Finger {
  QRectF box;
  double turn;
};

// The left hand within the left half of the picture, little finger first (the order of the
// colour entries); the right hand is its mirror image.
constexpr std::array<Finger, 5> kLeftFingers = {{
    {{10, 54, 12, 40}, -14},  // little
    {{24, 32, 13, 58}, -5},   // ring
    {{38, 24, 13, 66}, 0},    // middle
    {{52, 34, 13, 56}, 6},    // index
    {{55, 74, 14, 48}, 38},   // thumb
}};
constexpr QRectF kPalm{8, 80, 58, 58};

// Draws with entry `index` as the colour: every pixel painted is later read back as its index.
QColor Key(int index) {
  return QColor(index, index, index);
}

void DrawHand(QPainter& p, int firstEntry, int step) {
  p.setPen(QPen(Key(kOutline), 1));
  for (std::size_t i = 0; i < kLeftFingers.size(); ++i) {
    const Finger& f = kLeftFingers[i];
    p.save();
    const QPointF root(f.box.center().x(), f.box.bottom());
    p.translate(root);
    p.rotate(f.turn);
    p.translate(-root);
    p.setBrush(Key(firstEntry + step * static_cast<int>(i)));
    p.drawRoundedRect(f.box, 6, 6);
    p.setBrush(Key(kNail));
    p.drawRoundedRect(QRectF(f.box.left() + 3, f.box.top() + 3, f.box.width() - 6, 9), 3, 3);
    p.restore();
  }
  p.setBrush(Key(kBack));
  p.drawRoundedRect(kPalm, 14, 14);
}

}  // namespace

QImage HandsPicture() {
  // Painted with key colours and no smoothing, then read back as palette indexes.
  QImage keyed(kHandsSize, QImage::Format_RGB32);
  keyed.fill(Key(kBackground));
  {
    QPainter p(&keyed);
    p.setRenderHint(QPainter::Antialiasing, false);
    DrawHand(p, kFirstFingerEntry, 1);  // entries 4 (little) .. 8 (thumb)
    p.setTransform(QTransform(-1, 0, 0, 1, kHandsSize.width() - 1, 0));
    DrawHand(p, kFirstFingerEntry + kFingerEntries - 1, -1);  // entries 13 (little) .. 9 (thumb)
  }

  QImage hands(kHandsSize, QImage::Format_Indexed8);
  QList<QRgb> colours(256, qRgb(0, 0, 0));
  colours[kBackground] = qRgb(61, 94, 165);
  colours[kOutline] = qRgb(20, 30, 60);
  colours[kBack] = qRgb(226, 190, 160);
  colours[kNail] = qRgb(248, 226, 214);
  for (int e = kFirstFingerEntry; e < kFirstFingerEntry + kFingerEntries; ++e)
    colours[e] = qRgb(255, 255, 255);
  hands.setColorTable(colours);
  for (int y = 0; y < kHandsSize.height(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(keyed.constScanLine(y));
    uchar* to = hands.scanLine(y);
    for (int x = 0; x < kHandsSize.width(); ++x)
      to[x] = static_cast<uchar>(qRed(from[x]));
  }
  return hands;
}

}  // namespace artwork
