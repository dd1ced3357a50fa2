#pragma once
// The window messages of the large-transfer dialog, posted to its own window.

#include "platform/messages.h"

// Start sending (the dialog posts it to itself once it is shown).
inline constexpr platform::UINT WM_BLOBSTART = platform::WM_APP + 0x02;
// A readiness event of the connection's socket while the dialog holds it: write or close.
inline constexpr platform::UINT WM_BLOBWRITE = platform::WM_APP + 0x06;
