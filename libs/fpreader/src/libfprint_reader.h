#pragma once
// One libfprint reader: its device object while attached, and the open / capture / close cycle
// that runs while the core wants samples from it.
//
// Every libfprint operation is asynchronous and ends in a callback on the loop's thread. A
// callback carries a ticket (a weak reference to the reader), so a callback that arrives after
// the reader is gone, or for a device the reader no longer holds, does nothing. At most one
// operation is in flight; Advance() decides the next one from what is wanted and what is.
//
// A touch is never reported: the core posts one before every sample it receives, and a second
// one for the same finger would reach the client twice. A finger that leaves is reported, after
// the sample of that finger when its capture is still completing.

#include <functional>
#include <memory>
#include <string>

#include "backend.h"
#include "libfprint_glib.h"

namespace fpreader {

// Pause before a failed open or capture is tried again, in milliseconds.
inline constexpr guint kLibfprintRetryPauseMs = 250;

class LibfprintReader : public std::enable_shared_from_this<LibfprintReader> {
 public:
  // `sink` receives samples, finger-gone events and trace lines until Shutdown. `removed` is
  // called when the device reports that it was unplugged.
  LibfprintReader(const DeviceDescription& device, EventSink* sink,
                  std::function<void(const RdrGuid&)> removed);
  LibfprintReader(const LibfprintReader&) = delete;
  LibfprintReader& operator=(const LibfprintReader&) = delete;
  // Disconnects from the device and releases it (an open device is left to libfprint).
  ~LibfprintReader();

  const RdrGuid& uid() const { return uid_; }
  const std::string& serial() const { return serial_; }
  // Whether `device` is the device object this reader holds.
  bool Holds(FpDevice* device) const { return device && device_.get() == device; }
  // Whether an operation is in flight or the device is open.
  bool Busy() const { return state_ != State::kClosed; }

  // A device object for this reader appeared (the first time, or plugged in again). Capture
  // resumes on it when it is wanted.
  void Attach(FpDevice* device);
  // The device left: capture ends, the device is closed and then released.
  void MarkRemoved();
  // Whether the core wants samples (an acquisition runs on the reader).
  void SetWanted(bool on);
  // From now on nothing reaches the sink; capture ends and the device closes.
  void Shutdown();

 private:
  enum class State { kClosed, kOpening, kIdle, kCapturing, kClosing };

  void Advance();
  void Open();
  void Capture();
  void Close();
  void ScheduleRetry();
  void ReleaseDevice();

  void OnOpened(FpDevice* device, bool ok, const GError* error);
  void OnCaptured(FpDevice* device, FpImage* image, const GError* error);
  void OnClosed(FpDevice* device, bool ok, const GError* error);
  void OnFingerStatus();
  void Deliver(FpImage* image);
  void ReportGone();
  void Trace(const std::string& what, const GError* error = nullptr);

  // Callbacks handed to libfprint and GLib.
  static void Opened(GObject* source, GAsyncResult* result, gpointer ticket);
  static void Captured(GObject* source, GAsyncResult* result, gpointer ticket);
  static void Closed(GObject* source, GAsyncResult* result, gpointer ticket);
  static gboolean RetryDue(gpointer ticket);
  static void FingerStatusChanged(GObject* device, GParamSpec* property, gpointer reader);
  static void DeviceRemoved(FpDevice* device, gpointer reader);
  gpointer NewTicket();

  const RdrGuid uid_;
  const std::string serial_;
  EventSink* sink_;
  std::function<void(const RdrGuid&)> removed_;

  glib::Ref<FpDevice> device_;
  glib::SignalConnection status_connection_;
  glib::SignalConnection removed_connection_;
  glib::Ref<GCancellable> cancellable_;  // of the open or capture in flight
  glib::Source retry_;

  State state_ = State::kClosed;
  bool present_ = false;       // the device is attached and was not removed
  bool wanted_ = false;        // the core wants samples
  bool finger_on_ = false;     // the device last said a finger is on it
  bool gone_pending_ = false;  // the finger left during the capture in flight
};

}  // namespace fpreader
