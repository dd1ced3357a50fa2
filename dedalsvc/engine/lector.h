#pragma once
// CLector: one attached reader, and the binding of its captures to a window (CAcquisition).

#include <memory>
#include <string>

#include "fp_notify_message.h"
#include "fpreader/rdr.h"
#include "platform/messages.h"

// One running capture binding.
struct CAcquisition {
  RdrHandle handle = 0;     // the reader library's operation, 0 when creating it failed
  bool started = false;     // starting the capture succeeded
  platform::HWND hWnd = 0;  // the window the captures are posted to
};

class CLector {
 public:
  // Copies the identity and reads the serial number (empty when the device information is
  // unavailable).
  explicit CLector(const RdrGuid& uid);
  // Ends the acquisition first.
  ~CLector();
  CLector(const CLector&) = delete;
  CLector& operator=(const CLector&) = delete;

  // Binds the reader's captures to hWnd as WM_FPNOTIFY (0x8013; wParam the RDR_WN_* code,
  // lParam as rdr.h describes), replacing any earlier binding: the latest window to start
  // receives the samples. The acquisition stays attached even when the reader library refuses
  // it (it then delivers nothing; the refusal is traced). Returns the library's result
  // (negative on failure).
  int StartAcquisition(platform::HWND hWnd);
  // Ends the acquisition, whichever window it is bound to (for the reader's own end).
  void StopAcquisition();
  // Ends the acquisition only when it is bound to hWnd; true when it did. What a command or
  // dialog calls when it ends, so that it never stops a capture another window started since.
  bool StopAcquisitionFor(platform::HWND hWnd);
  // The window the acquisition is bound to, 0 when there is none.
  platform::HWND AcquisitionWindow() const;

  RdrGuid uid;                                // the reader's identity
  std::string serial;                         // its serial number, or empty
  std::unique_ptr<CAcquisition> acquisition;  // the capture binding, or null
};

// The serial number text of a device-information record as "%S" formats it into the narrow
// code page: up to the first zero or the field's end, characters outside ASCII as '?'.
std::string NarrowSerial(const RdrDeviceInfo& info);
