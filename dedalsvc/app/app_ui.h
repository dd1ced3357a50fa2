#pragma once
// The user-interface pieces of the application state: the icons and the notification icon.

#include "icons.h"
#include "tray_icon.h"

struct CAppUi {
  CAppIcons Icons;
  CTrayIcon TrayIcon;
};
