#pragma once
// Window messages of CSocket (WM_APP + n).

#include "platform/messages.h"

// Posted by CSocket when its socket closes, or when a read finds the end of the stream.
inline constexpr platform::UINT WM_SOCKCLOSED = platform::WM_APP + 0x05;
// A client socket opened with this message reports only the end of its connection attempt.
inline constexpr platform::UINT WM_SOCKCONNECT = platform::WM_APP + 0x07;
