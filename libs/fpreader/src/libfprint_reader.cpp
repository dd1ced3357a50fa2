/*
 * Drives one libfprint device through open, repeated captures and close, with Advance as the
 * single place that picks the next operation; it runs after every outside change and at the end of
 * every completion handler. Each asynchronous call carries a heap Ticket, which the static
 * callbacks redeem before forwarding to the On* methods. Those methods check with Holds that the
 * device is still the one held, set the state, then call Advance again. Tickets reach the reader
 * only when a std::shared_ptr owns it, since weak_from_this is empty otherwise.
 */
#include "libfprint_reader.h"

#include <span>

#include "libfprint_identity.h"
#include "libfprint_image.h"

namespace fpreader {
namespace {

// What a libfprint callback carries: the reader, if it still exists. Allocated when the
// operation starts and owned by the callback (or by the source's destroy notification).
struct Ticket {
  // A weak reference, so a pending operation never keeps the reader alive; once the reader is
  // destroyed, lock() yields null and the result is ignored.
  std::weak_ptr<LibfprintReader> reader;
};

// Takes ownership before locking, so the ticket is freed on every path; each ticket from NewTicket
// must reach exactly one Redeem or DropTicket.
std::shared_ptr<LibfprintReader> Redeem(gpointer data) {
  std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  return ticket->reader.lock();
}

// Destroy notification of the retry source: frees the ticket without looking at the reader.
void DropTicket(gpointer data) {
  std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
}

// A null error is not a cancellation. Cancellations come from Advance and are neither traced nor
// retried.
bool Cancelled(const GError* error) {
  return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Ends the close of a device whose reader is gone.
void OrphanClosed(GObject* source, GAsyncResult* result, gpointer) {
  GError* raw = nullptr;
  // With no reader left there is nowhere to trace, so the outcome is discarded.
  fp_device_close_finish(FP_DEVICE(source), result, &raw);
  glib::Error error(raw);
}

}  // namespace

LibfprintReader::LibfprintReader(const DeviceDescription& device, EventSink* sink,
                                 std::function<void(const RdrGuid&)> removed)
    : uid_(device.uid), serial_(device.serial), sink_(sink), removed_(std::move(removed)) {}

// In-flight operations are not cancelled here; their callbacks find the reader gone, and an open
// that still succeeds is closed by Opened.
LibfprintReader::~LibfprintReader() {
  ReleaseDevice();
}

void LibfprintReader::Attach(FpDevice* device) {
  // Drops the previous device object, its signals and any retry first, so nothing of the old
  // object outlives the switch.
  ReleaseDevice();
  device_ = glib::Ref<FpDevice>::Share(device);
  // The handlers get the raw `this`, not a ticket, so these connections must go before the reader
  // does; ReleaseDevice resets them first.
  status_connection_ = glib::SignalConnection(device, "notify::finger-status",
                                              G_CALLBACK(&FingerStatusChanged), this);
  removed_connection_ = glib::SignalConnection(device, "removed", G_CALLBACK(&DeviceRemoved), this);
  present_ = true;
  finger_on_ = false;
  gone_pending_ = false;
  // An object that arrives already open starts idle, so Advance goes straight to Capture without
  // opening it again.
  state_ = fp_device_is_open(device) ? State::kIdle : State::kClosed;
  Advance();
}

void LibfprintReader::MarkRemoved() {
  // A repeated removal, or one before any Attach, changes nothing.
  if (!present_) return;
  present_ = false;
  finger_on_ = false;
  gone_pending_ = false;
  if (state_ == State::kClosed) {
    ReleaseDevice();
  } else {
    Advance();  // cancels what is in flight, then closes; OnClosed releases the device
  }
}

void LibfprintReader::SetWanted(bool on) {
  wanted_ = on;
  // A finger-gone deferred for a capture that is no longer wanted is dropped.
  if (!on) gone_pending_ = false;
  Advance();
}

void LibfprintReader::Shutdown() {
  sink_ = nullptr;
  wanted_ = false;
  gone_pending_ = false;
  Advance();
}

// Example: present, wanted and idle with no retry pending leads to Capture; the same while closed
// leads to Open; unwanted while idle leads to Close. While opening or capturing it only cancels,
// and the completion handler calls Advance again.
void LibfprintReader::Advance() {
  const bool run = present_ && wanted_ && device_;
  switch (state_) {
    case State::kOpening:
    case State::kCapturing:
      if (!run) g_cancellable_cancel(cancellable_.get());
      return;
    case State::kClosing:
      return;
    case State::kIdle:
      if (!run) {
        // A pending retry must not restart the cycle after the reader stops.
        retry_.reset();
        Close();
      } else if (!retry_) {
        Capture();
      }
      return;
    case State::kClosed:
      if (!run) {
        retry_.reset();
      } else if (!retry_) {
        Open();
      }
      return;
  }
}

gpointer LibfprintReader::NewTicket() {
  return std::make_unique<Ticket>(Ticket{weak_from_this()}).release();
}

void LibfprintReader::Open() {
  state_ = State::kOpening;
  // A fresh cancellable per operation, so cancelling one never touches the next.
  cancellable_ = glib::Ref<GCancellable>::Adopt(g_cancellable_new());
  fp_device_open(device_.get(), cancellable_.get(), &Opened, NewTicket());
}

void LibfprintReader::Capture() {
  state_ = State::kCapturing;
  gone_pending_ = false;
  cancellable_ = glib::Ref<GCancellable>::Adopt(g_cancellable_new());
  // TRUE makes the capture wait for a finger, so one capture lasts until the next touch.
  fp_device_capture(device_.get(), TRUE, cancellable_.get(), &Captured, NewTicket());
}

void LibfprintReader::Close() {
  state_ = State::kClosing;
  // No cancellable: a close always runs to OnClosed, and Advance waits in kClosing until then.
  fp_device_close(device_.get(), nullptr, &Closed, NewTicket());
}

void LibfprintReader::ScheduleRetry() {
  if (!present_ || !wanted_) return;
  // RetryDue returns G_SOURCE_REMOVE, so each timer fires at most once.
  retry_ = glib::Source(g_timeout_add_full(G_PRIORITY_DEFAULT, kLibfprintRetryPauseMs, &RetryDue,
                                           NewTicket(), &DropTicket));
}

// The state becomes kClosed even if the object is still open, so Busy() reads false.
void LibfprintReader::ReleaseDevice() {
  status_connection_.reset();
  removed_connection_.reset();
  retry_.reset();
  cancellable_.reset();
  device_.reset();
  state_ = State::kClosed;
}

void LibfprintReader::Opened(GObject* source, GAsyncResult* result, gpointer ticket) {
  FpDevice* device = FP_DEVICE(source);
  GError* raw = nullptr;
  const bool ok = fp_device_open_finish(device, result, &raw);
  glib::Error error(raw);
  if (auto reader = Redeem(ticket)) {
    reader->OnOpened(device, ok, error.get());
  } else if (ok) {
    fp_device_close(device, nullptr, &OrphanClosed, nullptr);
  }
}

void LibfprintReader::Captured(GObject* source, GAsyncResult* result, gpointer ticket) {
  FpDevice* device = FP_DEVICE(source);
  GError* raw = nullptr;
  auto image = glib::Ref<FpImage>::Adopt(fp_device_capture_finish(device, result, &raw));
  glib::Error error(raw);
  if (auto reader = Redeem(ticket)) reader->OnCaptured(device, image.get(), error.get());
}

void LibfprintReader::Closed(GObject* source, GAsyncResult* result, gpointer ticket) {
  FpDevice* device = FP_DEVICE(source);
  GError* raw = nullptr;
  const bool ok = fp_device_close_finish(device, result, &raw);
  glib::Error error(raw);
  if (auto reader = Redeem(ticket)) reader->OnClosed(device, ok, error.get());
}

gboolean LibfprintReader::RetryDue(gpointer ticket) {
  // The ticket belongs to the source (DropTicket releases it when the source ends).
  if (auto reader = static_cast<Ticket*>(ticket)->reader.lock()) {
    // Leaves retry_ empty, so Advance no longer sees a retry pending.
    reader->retry_.Forget();
    reader->Advance();
  }
  return G_SOURCE_REMOVE;
}

void LibfprintReader::FingerStatusChanged(GObject*, GParamSpec*, gpointer reader) {
  static_cast<LibfprintReader*>(reader)->OnFingerStatus();
}

void LibfprintReader::DeviceRemoved(FpDevice*, gpointer reader) {
  auto* self = static_cast<LibfprintReader*>(reader);
  // Only hands the identity to the owner; no state of the reader changes here.
  self->removed_(self->uid_);
}

void LibfprintReader::OnOpened(FpDevice* device, bool ok, const GError* error) {
  // Drops results for a device object that Attach or ReleaseDevice has replaced.
  if (!Holds(device)) return;
  cancellable_.reset();
  // An open that was cancelled late may still have opened the device: ask it.
  state_ = fp_device_is_open(device) ? State::kIdle : State::kClosed;
  if (!ok && !Cancelled(error)) {
    Trace("no se pudo abrir", error);
    ScheduleRetry();
  }
  Advance();
}

void LibfprintReader::OnCaptured(FpDevice* device, FpImage* image, const GError* error) {
  if (!Holds(device)) return;
  cancellable_.reset();
  // Idle whatever the outcome; Advance decides whether to capture again.
  state_ = State::kIdle;
  if (image) {
    Deliver(image);
  } else if (!Cancelled(error)) {
    Trace("error de captura", error);
    // A scan to repeat (poor image, finger off centre) needs no pause: the next capture
    // starts at once so that the next touch is not missed. Device faults wait a little.
    if (!(error && error->domain == FP_DEVICE_RETRY)) ScheduleRetry();
  }
  // Reported after Deliver, so the client sees the completed sample first and the finger-gone
  // after it.
  if (gone_pending_) {
    gone_pending_ = false;
    ReportGone();
  }
  // Starts the next capture at once unless a retry was scheduled above.
  Advance();
}

void LibfprintReader::OnClosed(FpDevice* device, bool ok, const GError* error) {
  if (!Holds(device)) return;
  // Whatever the result, the device is not used again until it is opened anew.
  state_ = State::kClosed;
  if (!present_) {
    ReleaseDevice();  // a removed device fails its close; nothing to report
    return;
  }
  // Only traced: the state is already kClosed, so Advance may open again.
  if (!ok) Trace("error al cerrar", error);
  Advance();
}

void LibfprintReader::OnFingerStatus() {
  if (!device_) return;
  const bool on = (fp_device_get_finger_status(device_.get()) & FP_FINGER_STATUS_PRESENT) != 0;
  // Example: the finger was on, and a status without the present bit arrives during a capture; the
  // report is deferred to OnCaptured. Outside a capture it is reported now.
  if (finger_on_ && !on) {
    // The capture that this finger made is reported first.
    if (state_ == State::kCapturing) {
      gone_pending_ = true;
    } else {
      ReportGone();
    }
  }
  finger_on_ = on;
}

void LibfprintReader::Deliver(FpImage* image) {
  gsize length = 0;
  const guchar* data = fp_image_get_data(image, &length);
  const CaptureSample sample = SampleFromCapture(
      fp_image_get_width(image), fp_image_get_height(image), fp_image_get_ppmm(image),
      std::span<const std::uint8_t>(data, data ? length : 0));
  if (!sample.ok()) {
    Trace("imagen rechazada: " + sample.refusal);
    return;
  }
  // A capture that finishes after SetWanted(false) is dropped here.
  if (sink_ && wanted_) sink_->SampleReady(uid_, sample.bytes);
}

void LibfprintReader::ReportGone() {
  if (sink_ && wanted_) sink_->Gone(uid_);
}

void LibfprintReader::Trace(const std::string& what, const GError* error) {
  if (!sink_) return;
  std::string line = "[fpreader] libfprint " + serial_ + ": " + what;
  if (error && error->message) line += ": " + PrintableAscii(error->message);
  sink_->Trace(line);
}

}  // namespace fpreader
