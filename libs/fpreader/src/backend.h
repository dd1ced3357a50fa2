#pragma once
// What the reader core (rdr.cpp) asks of a backend, and what a backend reports to the core.
// The core owns the device table, the acquisitions and the posting of notifications; a backend
// only finds readers and turns their events into calls on the sink.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fpreader/rdr.h"

namespace fpreader {

// One reader as a backend describes it.
struct DeviceDescription {
  RdrGuid uid{};
  std::string serial;   // ASCII
  std::string vendor;   // ASCII
  std::string product;  // ASCII
  int kind = 0;         // RDR_KIND_*
  int ppi = 0;          // 0 when unknown
  int width = 0;        // 0 when unknown
  int height = 0;
};

// Reader events, reported on the loop's thread. The core routes them to the acquisition that
// holds the reader, or drops them.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Touched(const RdrGuid& uid) = 0;
  virtual void Gone(const RdrGuid& uid) = 0;
  // A complete sample in the sample format (fpengine/sample_format.h). The core checks it;
  // false when it was refused (malformed) or nobody captures on the reader.
  virtual bool SampleReady(const RdrGuid& uid, const std::vector<std::uint8_t>& sample) = 0;
  // The reader left the list (unplugged) or came back.
  virtual void Unplugged(const RdrGuid& uid) = 0;
  virtual void Replugged(const RdrGuid& uid) = 0;
  // Whether an acquisition is running on the reader now.
  virtual bool Capturing(const RdrGuid& uid) const = 0;
  // One line for the program's trace.
  virtual void Trace(const std::string& line) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Starts the backend; RDR_OK or a failure code (traced through the sink).
  virtual int Start(EventSink& sink) = 0;
  // Stops it; no event is reported afterwards.
  virtual void Stop() = 0;
  // The readers attached now, in order.
  virtual std::vector<DeviceDescription> Devices() const = 0;
  // An acquisition started on the reader (on = true) or the last one on it stopped.
  virtual void SetCapturing(const RdrGuid& uid, bool on) = 0;
};

// Virtual readers fed through the control socket (virtual_backend.cpp).
std::unique_ptr<Backend> MakeVirtualBackend(const RdrSettings& settings);
// Real USB image readers through libfprint (libfprint_backend.cpp).
std::unique_ptr<Backend> MakeLibfprintBackend(const RdrSettings& settings);

}  // namespace fpreader
