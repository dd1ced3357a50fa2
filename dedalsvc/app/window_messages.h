#pragma once
// The program's private window messages (WM_APP + n): the service's, and the icon's.

#include "platform/messages.h"
#include "service_messages.h"

inline constexpr platform::UINT WM_TRAYNOTIFY = platform::WM_APP + 0x15;
