#pragma once
// Termination requests from outside (SIGTERM, SIGINT, SIGHUP), delivered through the message
// loop instead of killing the process, so that a program can shut down in its own order.

#include <functional>

namespace platform {

// Installs `handler`, called from the message loop with the signal number. An empty function
// restores the default actions. Needs a QCoreApplication.
void OnTerminationRequest(std::function<void(int)> handler);

}  // namespace platform
