// Real USB image readers through libfprint.
//
// libfprint reports everything through the GLib main context. Debian's Qt runs its loop on that
// context (the GLib event dispatcher), so device callbacks arrive inside the program's loop and
// its nested loops. Enumeration (at Start) and the closing of devices (at Stop) run that loop
// themselves until libfprint is done, as fp_context_enumerate does: other events of the program
// may be handled meanwhile.

#include <fprint.h>

#include <QAbstractEventDispatcher>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "libfprint_glib.h"
#include "libfprint_identity.h"
#include "libfprint_reader.h"
#include "libfprint_roster.h"

namespace fpreader {
namespace {

// How long Stop lets the devices finish closing before it leaves them to libfprint.
constexpr guint kCloseWaitMs = 3000;

std::string_view Text(const char* s) {
  return s ? std::string_view(s) : std::string_view();
}

// libfprint's callbacks run only if the thread's Qt loop dispatches GLib sources.
bool LoopDispatchesGlib() {
  const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  return !dispatcher || dispatcher->inherits("QEventDispatcherGlib");
}

class LibfprintBackend final : public Backend {
 public:
  LibfprintBackend() = default;
  LibfprintBackend(const LibfprintBackend&) = delete;
  LibfprintBackend& operator=(const LibfprintBackend&) = delete;
  ~LibfprintBackend() override { Stop(); }

  int Start(EventSink& sink) override;
  void Stop() override;
  std::vector<DeviceDescription> Devices() const override { return roster_.Attached(); }
  void SetCapturing(const RdrGuid& uid, bool on) override;

 private:
  void OnDeviceAdded(FpDevice* device);
  void OnDeviceRemoved(FpDevice* device);
  void DeviceGone(const RdrGuid& uid);
  LibfprintReader* Find(const RdrGuid& uid);
  void WaitForClosedDevices();
  void Trace(const std::string& line) {
    if (sink_) sink_->Trace(line);
  }

  static void ContextDeviceAdded(FpContext*, FpDevice* device, gpointer backend) {
    static_cast<LibfprintBackend*>(backend)->OnDeviceAdded(device);
  }
  static void ContextDeviceRemoved(FpContext*, FpDevice* device, gpointer backend) {
    static_cast<LibfprintBackend*>(backend)->OnDeviceRemoved(device);
  }

  EventSink* sink_ = nullptr;  // null outside Start..Stop
  bool stopping_ = false;
  glib::Ref<FpContext> context_;
  glib::SignalConnection added_connection_;
  glib::SignalConnection removed_connection_;
  LibfprintRoster roster_;
  std::vector<std::shared_ptr<LibfprintReader>> readers_;  // every reader seen, attached or not
};

int LibfprintBackend::Start(EventSink& sink) {
  if (context_) return RDR_OK;
  if (!LoopDispatchesGlib()) {
    sink.Trace("[fpreader] libfprint: el bucle de eventos no atiende a GLib; sin lectores USB");
    return RDR_E_FAIL;
  }
  sink_ = &sink;
  stopping_ = false;
  context_ = glib::Ref<FpContext>::Adopt(fp_context_new());
  added_connection_ =
      glib::SignalConnection(context_.get(), "device-added", G_CALLBACK(&ContextDeviceAdded), this);
  removed_connection_ = glib::SignalConnection(context_.get(), "device-removed",
                                               G_CALLBACK(&ContextDeviceRemoved), this);
  fp_context_enumerate(context_.get());
  // Devices found before the handlers were connected, if any.
  GPtrArray* devices = fp_context_get_devices(context_.get());
  for (guint i = 0; devices && i < devices->len; ++i) {
    OnDeviceAdded(FP_DEVICE(g_ptr_array_index(devices, i)));
  }
  Trace("[fpreader] libfprint: " + std::to_string(roster_.Attached().size()) +
        " lector(es) de imagen");
  return RDR_OK;
}

void LibfprintBackend::Stop() {
  if (!context_ || stopping_) return;
  stopping_ = true;
  for (auto& reader : readers_) {
    reader->Shutdown();
  }
  WaitForClosedDevices();
  added_connection_.reset();
  removed_connection_.reset();
  readers_.clear();  // callbacks still on their way find their reader gone
  roster_.Clear();
  context_.reset();
  sink_ = nullptr;
  stopping_ = false;
}

void LibfprintBackend::WaitForClosedDevices() {
  bool late = false;
  glib::Source deadline(g_timeout_add_full(
      G_PRIORITY_DEFAULT, kCloseWaitMs,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &late, nullptr));
  auto busy = [this] {
    return std::any_of(readers_.begin(), readers_.end(), [](const auto& r) { return r->Busy(); });
  };
  while (busy() && !late) {
    g_main_context_iteration(nullptr, TRUE);
  }
  if (late) {
    deadline.Forget();
    for (const auto& reader : readers_) {
      if (reader->Busy()) Trace("[fpreader] libfprint " + reader->serial() + ": no se cerr\xF3");
    }
  }
}

void LibfprintBackend::SetCapturing(const RdrGuid& uid, bool on) {
  if (!context_ || stopping_) return;
  if (LibfprintReader* reader = Find(uid)) reader->SetWanted(on);
}

void LibfprintBackend::OnDeviceAdded(FpDevice* device) {
  if (stopping_) return;
  for (const auto& reader : readers_) {
    if (reader->Holds(device)) return;  // already known (enumeration reports it twice)
  }
  const DeviceDescription description = DescribeLibfprintDevice(
      Text(fp_device_get_driver(device)), Text(fp_device_get_device_id(device)),
      Text(fp_device_get_name(device)));
  if (!fp_device_has_feature(device, FP_DEVICE_FEATURE_CAPTURE)) {
    Trace("[fpreader] libfprint " + description.serial + ": no entrega im\xE1genes; no se usa");
    return;
  }
  const LibfprintRoster::Change change = roster_.Attach(description);
  if (change == LibfprintRoster::Change::kNone) {
    Trace("[fpreader] libfprint " + description.serial + ": ya conectado; el duplicado no se usa");
    return;
  }
  LibfprintReader* reader = Find(description.uid);
  if (!reader) {
    readers_.push_back(std::make_shared<LibfprintReader>(
        description, sink_, [this](const RdrGuid& uid) { DeviceGone(uid); }));
    reader = readers_.back().get();
  }
  if (change == LibfprintRoster::Change::kReplugged && sink_) sink_->Replugged(description.uid);
  reader->Attach(device);
}

void LibfprintBackend::OnDeviceRemoved(FpDevice* device) {
  for (const auto& reader : readers_) {
    if (reader->Holds(device)) {
      DeviceGone(reader->uid());
      return;
    }
  }
}

void LibfprintBackend::DeviceGone(const RdrGuid& uid) {
  LibfprintReader* reader = Find(uid);
  if (!reader) return;
  if (roster_.Detach(uid) == LibfprintRoster::Change::kUnplugged && sink_ && !stopping_) {
    sink_->Unplugged(uid);
  }
  reader->MarkRemoved();
}

LibfprintReader* LibfprintBackend::Find(const RdrGuid& uid) {
  for (const auto& reader : readers_) {
    if (reader->uid() == uid) return reader.get();
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Backend> MakeLibfprintBackend(const RdrSettings& /*settings*/) {
  return std::make_unique<LibfprintBackend>();
}

}  // namespace fpreader
