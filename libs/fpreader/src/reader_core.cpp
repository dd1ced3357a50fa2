/*
 * Keeps the core's life cycle and routes reader events to client windows. Configure is only
 * allowed before the first Init. Init builds and starts the backends, and nested Init/Term pairs
 * only count. Acquisitions link a handle to a reader, its backend and a window. Starting or
 * stopping one tells the backend whether its reader should capture. Backends report back through
 * the EventSink methods, which become window messages posted to the acquisition that receives the
 * reader.
 */
#include "reader_core.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "buffers.h"
#include "device_info.h"
#include "fpengine/sample_format.h"
#include "platform/window.h"

namespace fpreader {
namespace {

// A serial number names a virtual reader on the control socket's command lines and fills the
// 128-character field of the device information: printable ASCII without blanks, 1 to 127
// characters. Result: why the settings are refused, or empty.
std::string CheckSerials(const std::vector<std::string>& serials) {
  // Catches duplicates: {"A", "A"} is refused at the second entry.
  std::set<std::string> seen;
  for (const std::string& s : serials) {
    if (s.empty()) return "falta la serie";
    if (s.size() > 127) return "serie demasiado larga";
    for (char c : s) {
      // Refuses blanks, control characters and anything past '~'; bytes of 0x80 and above fail one
      // test or the other, whether char is signed or not.
      if (c <= ' ' || c > '~') return "serie con caracteres no permitidos";
    }
    if (!seen.insert(s).second) return "serie repetida: " + s;
  }
  return {};
}

// Release function for a completed-sample payload, so the record is freed when it is not
// delivered.
void ReleaseSampleRecord(platform::LPARAM record) {
  RdrBufferFree(reinterpret_cast<void*>(record));
}

}  // namespace

ReaderCore& ReaderCore::Instance() {
  static ReaderCore core;
  return core;
}

int ReaderCore::Configure(const RdrSettings& settings) {
  // Settings stay fixed while the backends run.
  if (Started()) return RDR_E_FAIL;
  std::string refused = CheckSerials(settings.virtualSerials);
  if (refused.empty() && !settings.virtualSerials.empty() && settings.controlSocket.empty())
    refused = "falta el socket de control";
  if (!refused.empty()) {
    if (settings.trace) settings.trace("[fpreader] lectores virtuales rechazados: " + refused);
    return RDR_E_INVALIDARG;
  }
  settings_ = settings;
  return RDR_OK;
}

int ReaderCore::Init() {
  if (Started()) {
    // A nested Init only counts; Term must be called as many times before anything stops.
    ++starts_;
    return RDR_OK;
  }
  // Virtual readers first, then the USB ones: the enumeration order.
  std::vector<std::unique_ptr<Backend>> made;
  if (auto v = MakeVirtualBackend(settings_)) made.push_back(std::move(v));
  if (settings_.useLibfprint) {
    if (auto f = MakeLibfprintBackend(settings_)) made.push_back(std::move(f));
  }
  for (std::size_t i = 0; i < made.size(); ++i) {
    const int rc = made[i]->Start(*this);
    if (rc < 0) {
      // Rollback example: the second backend fails at i = 1, so only backend 0 is stopped; the
      // loop stops earlier backends in reverse order.
      while (i-- > 0)
        made[i]->Stop();
      return rc;
    }
  }
  // Stored only once every backend has started, so a failed Init leaves the core unstarted.
  backends_ = std::move(made);
  starts_ = 1;
  RememberSerials();
  return RDR_OK;
}

int ReaderCore::Term() {
  if (!Started()) return RDR_E_NOT_INITIALIZED;
  if (--starts_ == 0) StopAll();
  return RDR_OK;
}

void ReaderCore::StopAll() {
  // Every acquisition ends: the backends hear that their readers stop capturing, then stop.
  std::vector<std::pair<Backend*, RdrGuid>> capturing;
  // TakeAll empties the table; pairs are deduplicated, so a reader with several running
  // acquisitions hears "not capturing" once.
  for (const Acquisition& a : acquisitions_.TakeAll()) {
    const std::pair<Backend*, RdrGuid> reader{a.backend, a.uid};
    if (a.running && std::find(capturing.begin(), capturing.end(), reader) == capturing.end())
      capturing.push_back(reader);
  }
  for (const auto& [backend, uid] : capturing)
    backend->SetCapturing(uid, false);
  // Stops in the reverse of the start order.
  for (auto it = backends_.rbegin(); it != backends_.rend(); ++it)
    (*it)->Stop();
  backends_.clear();
}

// Only readers that some backend lists now are found; the description is returned by value.
std::optional<ReaderCore::Found> ReaderCore::FindDevice(const RdrGuid& uid) const {
  for (const auto& b : backends_) {
    for (DeviceDescription& d : b->Devices()) {
      if (d.uid == uid) return Found{b.get(), std::move(d)};
    }
  }
  return std::nullopt;
}

void ReaderCore::RememberSerials() {
  for (const auto& b : backends_) {
    for (const DeviceDescription& d : b->Devices())
      known_.SetSerial(d.uid, d.serial);
  }
}

int ReaderCore::Enumerate(std::uint32_t* count, RdrGuid** ids) {
  if (!count || !ids) return RDR_E_INVALIDARG;
  *count = 0;
  *ids = nullptr;
  if (!Started()) return RDR_E_NOT_INITIALIZED;
  std::vector<RdrGuid> uids;
  for (const auto& b : backends_) {
    for (const DeviceDescription& d : b->Devices()) {
      uids.push_back(d.uid);
      known_.SetSerial(d.uid, d.serial);  // a reader plugged in after the start is named too
    }
  }
  // No readers: success with a null array and nothing allocated.
  if (uids.empty()) return RDR_OK;
  void* array = AllocBuffer(uids.size() * sizeof(RdrGuid));
  if (!array) return RDR_E_OUTOFMEMORY;
  auto* out = static_cast<RdrGuid*>(array);
  std::copy(uids.begin(), uids.end(), out);
  *count = static_cast<std::uint32_t>(uids.size());
  *ids = out;
  return RDR_OK;
}

int ReaderCore::DeviceInfo(const RdrGuid* uid, RdrDeviceInfo* info) {
  if (!uid || !info) return RDR_E_INVALIDARG;
  if (!Started()) return RDR_E_NOT_INITIALIZED;
  auto found = FindDevice(*uid);
  if (!found) return RDR_E_NO_DEVICE;
  *info = MakeDeviceInfo(found->device);
  return RDR_OK;
}

int ReaderCore::CreateAcquisition(const RdrGuid* uid, int dataType, platform::HWND hWnd,
                                  platform::UINT msg, RdrHandle* handle) {
  if (!handle) return RDR_E_INVALIDARG;
  *handle = 0;
  if (!Started()) return RDR_E_NOT_INITIALIZED;
  // Only raw samples are offered, and the window must exist when the acquisition is created.
  if (!uid || dataType != RDR_DATA_RAW_SAMPLE || !platform::IsWindow(hWnd)) return RDR_E_INVALIDARG;
  auto found = FindDevice(*uid);
  if (!found) return RDR_E_NO_DEVICE;
  *handle = acquisitions_.Add(*uid, found->backend, hWnd, msg);
  return RDR_OK;
}

int ReaderCore::StartAcquisition(RdrHandle handle) {
  if (!Started()) return RDR_E_NOT_INITIALIZED;
  Acquisition* a = acquisitions_.Find(handle);
  if (!a) return RDR_E_HANDLE;
  // The backend is told only when Start reports a change.
  if (acquisitions_.Start(*a)) a->backend->SetCapturing(a->uid, true);
  return RDR_OK;
}

int ReaderCore::StopAcquisition(RdrHandle handle) {
  if (!Started()) return RDR_E_NOT_INITIALIZED;
  Acquisition* a = acquisitions_.Find(handle);
  if (!a) return RDR_E_HANDLE;
  if (acquisitions_.Stop(*a)) a->backend->SetCapturing(a->uid, false);
  return RDR_OK;
}

int ReaderCore::DestroyAcquisition(RdrHandle handle) {
  // A handle is removed only after it stopped cleanly; on failure it stays valid.
  const int rc = StopAcquisition(handle);
  if (rc == RDR_OK) acquisitions_.Remove(handle);
  return rc;
}

bool ReaderCore::Post(const RdrGuid& uid, platform::WPARAM code, platform::LPARAM data,
                      platform::PayloadRelease release) {
  const Acquisition* a = acquisitions_.Receiver(uid);
  if (!a) {
    // The payload is released here, so the caller never keeps it after Post.
    if (release) release(data);
    return false;
  }
  if (platform::PostMessage(a->hWnd, a->msg, code, data, release)) return true;
  // snprintf truncates the line if it ever exceeds the buffer.
  char line[96];
  std::snprintf(line, sizeof line, "[fpreader] aviso %u sin ventana (hWnd=%u)",
                static_cast<unsigned>(code), static_cast<unsigned>(a->hWnd));
  Trace(line);
  return false;
}

void ReaderCore::Touched(const RdrGuid& uid) {
  Post(uid, RDR_WN_FINGER_TOUCHED, 0);
}

void ReaderCore::Gone(const RdrGuid& uid) {
  Post(uid, RDR_WN_FINGER_GONE, 0);
}

bool ReaderCore::SampleReady(const RdrGuid& uid, const std::vector<std::uint8_t>& sample) {
  // Checked before the capture test, so a malformed sample is traced even when no window would
  // receive it.
  if (!fpsample::ParseSample(sample)) {
    Trace("[fpreader] muestra rechazada: formato no valido (" + std::to_string(sample.size()) +
          " bytes)");
    return false;
  }
  // No receiving acquisition: nothing is allocated.
  if (!Capturing(uid)) return false;
  // A parsed sample is at most a few megabytes: its size fits the record's 32-bit count.
  CSampleRecord* record =
      RdrAllocSampleRecord(sample.data(), static_cast<std::uint32_t>(sample.size()));
  if (!record) {
    Trace("[fpreader] muestra descartada: sin memoria");
    return false;
  }
  // The finger touched, then the completed sample.
  Post(uid, RDR_WN_FINGER_TOUCHED, 0);
  return Post(uid, RDR_WN_COMPLETED, reinterpret_cast<platform::LPARAM>(record),
              &ReleaseSampleRecord);
}

void ReaderCore::Unplugged(const RdrGuid& uid) {
  std::string serial = known_.Serial(uid);
  Trace("[fpreader] lector " + (serial.empty() ? std::string("sin serie") : serial) +
        " desconectado");
  Post(uid, RDR_WN_DISCONNECT, reinterpret_cast<platform::LPARAM>(known_.Lasting(uid)));
}

void ReaderCore::Replugged(const RdrGuid& uid) {
  // Refreshes the serials first, so a reader described anew on replug is named correctly.
  RememberSerials();
  std::string serial = known_.Serial(uid);
  Trace("[fpreader] lector " + (serial.empty() ? std::string("sin serie") : serial) +
        " reconectado");
  Post(uid, RDR_WN_RECONNECT, reinterpret_cast<platform::LPARAM>(known_.Lasting(uid)));
}

// A reader captures while some acquisition receives its events.
bool ReaderCore::Capturing(const RdrGuid& uid) const {
  return acquisitions_.Receiver(uid) != nullptr;
}

void ReaderCore::Trace(const std::string& line) {
  if (settings_.trace) settings_.trace(line);
}

}  // namespace fpreader
