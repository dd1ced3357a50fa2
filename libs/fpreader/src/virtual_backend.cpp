// Virtual readers: the configured serial numbers, played by whoever talks to the control
// socket (tools/fpfeed). Their events go to the core exactly as a real reader's would.

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

#include "backend.h"
#include "control_listener.h"
#include "fpengine/sample_format.h"

namespace fpreader {
namespace {

// Resolution reported for every virtual reader.
constexpr int kVirtualPpi = 500;
// Appended to a reply when no acquisition received the event.
constexpr const char* kNotCapturing = " (sin captura: descartada)";

// A reader's identity from its serial number, the same in every run: a name-based UUID
// (version 5, SHA-1) in our own name space.
RdrGuid VirtualUid(const std::string& serial) {
  // The fixed prefix and then the serial are hashed, so the same serial always yields the same
  // identity.
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(QByteArrayView("DedalSvc/lector-virtual/"));
  hash.addData(QByteArrayView(serial.data(), static_cast<qsizetype>(serial.size())));
  const QByteArray digest = hash.result();
  RdrGuid uid{};
  // Only the leading digest bytes that fit the identity are used.
  std::memcpy(uid.bytes, digest.constData(), sizeof uid.bytes);
  // Sets the version nibble to 5 and the variant bits to binary 10, as a name-based UUID requires.
  uid.bytes[6] = static_cast<std::uint8_t>((uid.bytes[6] & 0x0F) | 0x50);
  uid.bytes[8] = static_cast<std::uint8_t>((uid.bytes[8] & 0x3F) | 0x80);
  return uid;
}

class VirtualBackend final : public Backend, private ControlHandler {
 public:
  // Each configured serial becomes a reader that starts plugged and not capturing; Configure has
  // already refused duplicate serials.
  explicit VirtualBackend(const RdrSettings& settings) : path_(settings.controlSocket) {
    for (const std::string& serial : settings.virtualSerials) {
      Reader r;
      r.device.uid = VirtualUid(serial);
      r.device.serial = serial;
      r.device.vendor = "DedalSvc";
      r.device.product = "Lector virtual";
      r.device.kind = RDR_KIND_VIRTUAL;
      r.device.ppi = kVirtualPpi;
      readers_.push_back(std::move(r));
    }
  }
  ~VirtualBackend() override { Stop(); }

  // On failure the listener and sink are dropped again, so the backend stays stopped and Init can
  // roll back the others.
  int Start(EventSink& sink) override {
    sink_ = &sink;
    ControlHandler& handler = *this;
    listener_ = std::make_unique<ControlListener>(handler);
    const std::string failure = listener_->Open(path_);
    if (!failure.empty()) {
      sink.Trace("[fpreader] socket de control " + path_ + ": " + failure);
      listener_.reset();
      sink_ = nullptr;
      return RDR_E_FAIL;
    }
    sink.Trace("[fpreader] lectores virtuales en " + path_);
    return RDR_OK;
  }

  // Safe to repeat; the destructor calls it too.
  void Stop() override {
    listener_.reset();
    sink_ = nullptr;
  }

  // Unplugged readers are hidden from the core.
  std::vector<DeviceDescription> Devices() const override {
    std::vector<DeviceDescription> out;
    for (const Reader& r : readers_) {
      if (r.plugged) out.push_back(r.device);
    }
    return out;
  }

  // Only records the flag for List; events are sent regardless, and the core decides who receives
  // them.
  void SetCapturing(const RdrGuid& uid, bool on) override {
    for (Reader& r : readers_) {
      if (r.device.uid == uid) r.capturing = on;
    }
  }

 private:
  struct Reader {
    DeviceDescription device;
    bool plugged = true;
    bool capturing = false;  // as the core last said
  };

  // After Stop every command is refused. Unplug and replug work in either state; touch, gone and
  // sample need a plugged reader.
  std::string Run(const ControlCommand& command, const std::vector<std::uint8_t>& sample) override {
    if (!sink_) return "error lectores detenidos\n";
    if (command.verb == ControlVerb::kList) return List();
    Reader* reader = Find(command.serial);
    if (!reader) return "error lector desconocido: " + command.serial + "\n";
    const std::string& serial = reader->device.serial;
    const RdrGuid& uid = reader->device.uid;
    switch (command.verb) {
      case ControlVerb::kUnplug:
        if (!reader->plugged) return "error lector " + serial + " ya desconectado\n";
        reader->plugged = false;
        sink_->Unplugged(uid);
        return "ok unplug " + serial + "\n";
      case ControlVerb::kReplug:
        if (reader->plugged) return "error lector " + serial + " ya conectado\n";
        reader->plugged = true;
        sink_->Replugged(uid);
        return "ok replug " + serial + "\n";
      default:
        break;
    }
    if (!reader->plugged) return "error lector " + serial + " desconectado\n";
    switch (command.verb) {
      case ControlVerb::kTouch: {
        // Asked before the event is sent, so the reply tells whether an acquisition received it.
        const bool capturing = sink_->Capturing(uid);
        sink_->Touched(uid);
        return "ok touch " + serial + (capturing ? "" : kNotCapturing) + "\n";
      }
      case ControlVerb::kGone: {
        const bool capturing = sink_->Capturing(uid);
        sink_->Gone(uid);
        return "ok gone " + serial + (capturing ? "" : kNotCapturing) + "\n";
      }
      case ControlVerb::kSample: {
        // Parsed here for the dimensions in the reply; SampleReady validates again.
        const auto view = fpsample::ParseSample(sample);
        if (!view) {
          return "error muestra mal formada (" + std::to_string(sample.size()) + " bytes)\n";
        }
        // False when the core did not post the completed sample, which the reply marks with
        // kNotCapturing.
        const bool delivered = sink_->SampleReady(uid, sample);
        return "ok sample " + serial + " " + std::to_string(view->header.width) + "x" +
               std::to_string(view->header.height) + (delivered ? "" : kNotCapturing) + "\n";
      }
      default:
        return "error orden no disponible\n";
    }
  }

  std::string List() const {
    std::string out;
    for (const Reader& r : readers_) {
      out += "lector " + r.device.serial + (r.plugged ? " conectado" : " desconectado") +
             (r.capturing ? " capturando" : " inactivo") + "\n";
    }
    // The count includes unplugged readers.
    return out + "ok list " + std::to_string(readers_.size()) + "\n";
  }

  void Trace(const std::string& line) override {
    if (sink_) sink_->Trace(line);
  }

  // Without a serial number: the first configured reader.
  Reader* Find(const std::string& serial) {
    // An empty serial picks the first reader; with none configured the command gets the
    // unknown-reader reply.
    if (serial.empty()) return readers_.empty() ? nullptr : &readers_.front();
    auto it = std::find_if(readers_.begin(), readers_.end(),
                           [&](const Reader& r) { return r.device.serial == serial; });
    return it == readers_.end() ? nullptr : &*it;
  }

  std::string path_;
  std::vector<Reader> readers_;
  EventSink* sink_ = nullptr;
  std::unique_ptr<ControlListener> listener_;
};

}  // namespace

std::unique_ptr<Backend> MakeVirtualBackend(const RdrSettings& settings) {
  if (settings.virtualSerials.empty()) return nullptr;
  return std::make_unique<VirtualBackend>(settings);
}

}  // namespace fpreader
