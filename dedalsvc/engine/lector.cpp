/*
 * Wraps one reader: it reads the serial once and manages a single capture binding, which each
 * start tears down and replaces.
 */
#include "lector.h"

#include "trace.h"

std::string NarrowSerial(const RdrDeviceInfo& info) {
  std::string text;
  for (char16_t c : info.serial) {
    if (c == 0) break;
    // UTF-16 units outside ASCII become '?', so a serial of 'A', 'B', U+00E9 gives "AB?".
    text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return text;
}

CLector::CLector(const RdrGuid& id) : uid(id) {
  RdrDeviceInfo info{};
  const int hr = RdrGetDeviceInfo(&uid, &info);
  if (hr >= 0) serial = NarrowSerial(info);
  LogMsg("[CLector.constructor] hr=%.08X, serial='%s'", static_cast<unsigned>(hr), serial.c_str());
}

CLector::~CLector() {
  StopAcquisition();
}

int CLector::StartAcquisition(platform::HWND hWnd) {
  StopAcquisition();
  // The binding is attached before the library's operation is created. A failed creation leaves it
  // with handle 0, which StopAcquisition then skips.
  acquisition = std::make_unique<CAcquisition>();
  acquisition->hWnd = hWnd;
  int hr =
      RdrCreateAcquisition(3, &uid, RDR_DATA_RAW_SAMPLE, hWnd, WM_FPNOTIFY, &acquisition->handle);
  if (hr < 0) {
    LogMsg("[CLector.StartAcquisition] RdrCreateAcquisition hr=%.08X, hWnd=%.08X",
           static_cast<unsigned>(hr), hWnd);
    return hr;
  }
  hr = RdrStartAcquisition(acquisition->handle);
  acquisition->started = hr >= 0;
  if (hr < 0) {
    LogMsg("[CLector.StartAcquisition] RdrStartAcquisition hr=%.08X, hWnd=%.08X",
           static_cast<unsigned>(hr), hWnd);
  }
  return hr;
}

void CLector::StopAcquisition() {
  if (!acquisition) return;
  if (acquisition->handle != 0) {
    // A capture is stopped only if it was started, but a created operation is always destroyed.
    if (acquisition->started) RdrStopAcquisition(acquisition->handle);
    RdrDestroyAcquisition(acquisition->handle);
  }
  acquisition.reset();
}

bool CLector::StopAcquisitionFor(platform::HWND hWnd) {
  if (!acquisition || acquisition->hWnd != hWnd) return false;
  StopAcquisition();
  return true;
}

platform::HWND CLector::AcquisitionWindow() const {
  return acquisition ? acquisition->hWnd : 0;
}
