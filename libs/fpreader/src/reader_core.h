#pragma once
// The reader core: the settings, the started backends, the readers they offer, the
// acquisitions, and the posting of notifications. One process-wide object behind the Rdr*
// functions (rdr.cpp); everything runs on the message loop's thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acquisitions.h"
#include "backend.h"
#include "known_readers.h"
#include "platform/window.h"

namespace fpreader {

class ReaderCore final : public EventSink {
 public:
  static ReaderCore& Instance();

  int Configure(const RdrSettings& settings);
  int Init();
  int Term();
  int Enumerate(std::uint32_t* count, RdrGuid** ids);
  int DeviceInfo(const RdrGuid* uid, RdrDeviceInfo* info);
  int CreateAcquisition(const RdrGuid* uid, int dataType, platform::HWND hWnd, platform::UINT msg,
                        RdrHandle* handle);
  int StartAcquisition(RdrHandle handle);
  int StopAcquisition(RdrHandle handle);
  int DestroyAcquisition(RdrHandle handle);

  // EventSink
  void Touched(const RdrGuid& uid) override;
  void Gone(const RdrGuid& uid) override;
  bool SampleReady(const RdrGuid& uid, const std::vector<std::uint8_t>& sample) override;
  void Unplugged(const RdrGuid& uid) override;
  void Replugged(const RdrGuid& uid) override;
  bool Capturing(const RdrGuid& uid) const override;
  void Trace(const std::string& line) override;

 private:
  struct Found {
    Backend* backend;
    DeviceDescription device;
  };
  ReaderCore() = default;
  bool Started() const { return starts_ > 0; }
  // An attached reader and its backend.
  std::optional<Found> FindDevice(const RdrGuid& uid) const;
  void RememberSerials();
  void StopAll();
  // Posts the event to the reader's receiving acquisition. False when there is none or the
  // window is gone (the payload has been released then).
  bool Post(const RdrGuid& uid, platform::WPARAM code, platform::LPARAM data,
            platform::PayloadRelease release = nullptr);

  RdrSettings settings_;
  int starts_ = 0;
  std::vector<std::unique_ptr<Backend>> backends_;
  AcquisitionTable acquisitions_;
  KnownReaders known_;
};

}  // namespace fpreader
