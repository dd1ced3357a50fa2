#pragma once
// The notification icons: drawn at start-up, 16x16 with a transparent background.

#include <QIcon>

// Resource numbers of the icons.
inline constexpr int kIconProduction = 101;
inline constexpr int kIconBusy = 102;
inline constexpr int kIconTest = 103;
inline constexpr int kIconLoggedOut = 105;

// The picture of a resource number; an unknown number gives a null icon.
QIcon LoadAppIcon(int resource);

struct CAppIcons {
  QIcon ModeIcon;       // production (101) or test (103) base
  QIcon BusyIcon;       // 102
  QIcon LoggedOutIcon;  // 105
};

// The three icons for a base (0 production, 1 test). Needs a QGuiApplication.
CAppIcons LoadAppIcons(int baseMode);
