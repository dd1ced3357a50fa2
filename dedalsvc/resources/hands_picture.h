#pragma once
// The picture of two hands, seen from the back, left hand on the left: an 8-bit palette image
// in which each finger is painted by a colour-table entry of its own, so that recolouring the
// entry highlights the finger without redrawing.
//
// Entries 4 to 13 paint, from left to right, the left hand's little finger, ring, middle,
// index and thumb, then the right hand's thumb, index, middle, ring and little finger.
// Entry 0 is the background, 1 the outlines, 2 the backs of the hands, 3 the nails.

#include <QImage>
#include <QSize>

namespace artwork {

inline constexpr QSize kHandsSize{192, 144};
inline constexpr int kFirstFingerEntry = 4;
inline constexpr int kFingerEntries = 10;

// A fresh hands picture (Format_Indexed8, kHandsSize, 256-entry colour table); the fingers are
// white.
QImage HandsPicture();

}  // namespace artwork
