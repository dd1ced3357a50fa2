#pragma once
// The program's private window messages (WM_APP + n).

#include "platform/messages.h"

inline constexpr platform::UINT WM_SOCKACCEPT = platform::WM_APP + 0x01;
inline constexpr platform::UINT WM_BLOBSTART = platform::WM_APP + 0x02;
inline constexpr platform::UINT WM_SOCKEVENT = platform::WM_APP + 0x04;
inline constexpr platform::UINT WM_SOCKCLOSED = platform::WM_APP + 0x05;
inline constexpr platform::UINT WM_BLOBWRITE = platform::WM_APP + 0x06;
inline constexpr platform::UINT WM_FPNOTIFY = platform::WM_APP + 0x13;
inline constexpr platform::UINT WM_TRAYNOTIFY = platform::WM_APP + 0x15;
