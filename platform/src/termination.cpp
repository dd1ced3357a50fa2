/*
 * Turns SIGTERM, SIGINT and SIGHUP into calls of one handler on the Qt event loop. The signal
 * handler only writes the signal number as one byte to a pipe, and a QSocketNotifier on the read
 * end drains the pipe and calls the handler. Passing an empty handler restores the default
 * dispositions.
 */
#include "platform/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <csignal>
#include <memory>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int signalPipe[2] = {-1, -1};  // written by the signal handler, read by the loop

void OnSignal(int sig) {
  const unsigned char byte = static_cast<unsigned char>(sig);
  // write is async-signal-safe, so the handler does nothing else here.
  ssize_t ignored = ::write(signalPipe[1], &byte, 1);
  (void)ignored;
}

struct Bridge {
  std::function<void(int)> handler;
  std::unique_ptr<QSocketNotifier> notifier;
};

Bridge& TheBridge() {
  static Bridge bridge;
  return bridge;
}

}  // namespace

void OnTerminationRequest(std::function<void(int)> handler) {
  Bridge& bridge = TheBridge();
  if (!handler) {
    for (int sig : kSignals)
      std::signal(sig, SIG_DFL);
    // The pipe stays open and is reused by a later registration.
    bridge.notifier.reset();
    bridge.handler = nullptr;
    return;
  }
  if (signalPipe[0] < 0) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  }
  bridge.handler = std::move(handler);
  if (!bridge.notifier) {
    bridge.notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(bridge.notifier.get(), &QSocketNotifier::activated, [] {
      unsigned char sig = 0;
      // The read end is non-blocking, so the loop stops once every queued byte is handled.
      while (::read(signalPipe[0], &sig, 1) == 1) {
        if (TheBridge().handler) TheBridge().handler(sig);
      }
    });
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes system calls the signal interrupted instead of failing them with EINTR.
  action.sa_flags = SA_RESTART;
  for (int sig : kSignals)
    ::sigaction(sig, &action, nullptr);
}

}  // namespace platform
