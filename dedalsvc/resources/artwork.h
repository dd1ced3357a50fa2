#pragma once
// The program's own artwork for the operator dialogs, drawn in code: the banner across the top
// of the login dialogs, the decoration strip, the separator line, the three attempt lights and
// the picture of the two hands. Each call draws afresh; the pictures need a QGuiApplication
// only for text (the banner's name).

#include <QColor>
#include <QImage>
#include <QSize>

namespace artwork {

// Background of the operator dialogs, which the pictures blend into.
inline constexpr QRgb kDialogBackground = qRgb(61, 94, 165);

// The banner: the program's name beside a stylised fingerprint, 413 x 52 pixels.
inline constexpr QSize kBannerSize{413, 52};
QImage Banner();

// A strip of ridge-like waves, `size` pixels.
QImage Decoration(QSize size);

// An etched line (dark above light), `width` x 4 pixels.
QImage Separator(int width);

// The attempt lights, kLightSide pixels square.
inline constexpr int kLightSide = 24;
enum class Light {
  kOff,     // not yet reached (bitmap 110)
  kYellow,  // the attempt in progress (bitmap 111)
  kRed,     // a failed attempt (bitmap 112)
};
QImage LightPicture(Light light);

}  // namespace artwork
