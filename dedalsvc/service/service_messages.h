#pragma once
// Window messages of the local command service (WM_APP + n), and why the service asks the main
// window to close.

#include "blob_messages.h"      // WM_BLOBSTART, WM_BLOBWRITE: the large-transfer dialog
#include "fp_notify_message.h"  // WM_FPNOTIFY, the reader's notifications
#include "platform/messages.h"
#include "socket_messages.h"  // WM_SOCKCLOSED

inline constexpr platform::UINT WM_SOCKACCEPT = platform::WM_APP + 0x01;
inline constexpr platform::UINT WM_SOCKEVENT = platform::WM_APP + 0x04;

// Why the main window is being closed: WM_CLOSE's wParam (the icon's menu sends 0), so that the
// program can say why it stopped.
inline constexpr platform::WPARAM kCloseFromMenu = 0;
inline constexpr platform::WPARAM kCloseByClient = 1;  // a client's quit request
inline constexpr platform::WPARAM kCloseBySignal = 2;  // lParam: the signal number
