#pragma once
// The faces of the RUT keypad's picture keys, drawn here rather than stored: bitmaps 115 to 123
// are the digits 1 to 9, 125 is "K", 126 erase and 127 the digit 0.

#include <QPixmap>

namespace dialogs {

// Bitmap ids of the key faces.
inline constexpr int kKeyBitmap1 = 115;  // 115 + n - 1 for the digit n, 1 to 9
inline constexpr int kKeyBitmapK = 125;
inline constexpr int kKeyBitmapErase = 126;
inline constexpr int kKeyBitmap0 = 127;

// Side of a key face in pixels: the keys' 32 x 30 dialog units.
inline constexpr int kKeyPictureSize = 48;

// The face of key bitmap `bitmapId`, kKeyPictureSize square; a null pixmap for any other id.
QPixmap KeypadKeyPicture(int bitmapId);

}  // namespace dialogs
