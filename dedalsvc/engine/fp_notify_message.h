#pragma once
// The window message the reader's notifications arrive as: wParam the RDR_WN_* code, lParam as
// fpreader/rdr.h describes.

#include "platform/messages.h"

inline constexpr platform::UINT WM_FPNOTIFY = platform::WM_APP + 0x13;
