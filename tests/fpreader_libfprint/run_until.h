#pragma once
// Runs the program's loop (where libfprint's callbacks arrive) until a condition holds.

#include <QEventLoop>
#include <QTimer>

#include <functional>

#include "virtual_image_feeder.h"

namespace fptest {

// Ends a loop that would otherwise wait for ever on a broken backend (not a measure).
inline constexpr int kWatchdogMs = 30000;

// Runs the loop until `done`, pumping the feeder if one is given; false when the watchdog
// ended it first.
inline bool RunUntil(const std::function<bool()>& done, VirtualImageFeeder* feeder = nullptr) {
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (feeder) feeder->Pump();
    if (done()) loop.quit();
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
  tick.start(5);
  watchdog.start(kWatchdogMs);
  if (!done()) loop.exec();
  return done();
}

}  // namespace fptest
