// The Rdr* functions: the C-style face of the reader core (buffers: buffers.cpp).

#include "fpreader/rdr.h"

#include "reader_core.h"

using fpreader::ReaderCore;

// Every Rdr* function forwards to the one ReaderCore and returns its code unchanged; the core is
// built on the first call of any of them.
int RdrConfigure(const RdrSettings& settings) {
  return ReaderCore::Instance().Configure(settings);
}

int RdrInit() {
  return ReaderCore::Instance().Init();
}

int RdrTerm() {
  return ReaderCore::Instance().Term();
}

// When both pointers are given, a failure leaves *count at 0 and *ids null.
int RdrEnumerateDevices(std::uint32_t* count, RdrGuid** ids) {
  return ReaderCore::Instance().Enumerate(count, ids);
}

int RdrGetDeviceInfo(const RdrGuid* uid, RdrDeviceInfo* info) {
  return ReaderCore::Instance().DeviceInfo(uid, info);
}

// The priority is not used: every acquisition is created alike.
int RdrCreateAcquisition(int /*priority*/, const RdrGuid* uid, int dataType, platform::HWND hWnd,
                         platform::UINT msg, RdrHandle* handle) {
  return ReaderCore::Instance().CreateAcquisition(uid, dataType, hWnd, msg, handle);
}

int RdrStartAcquisition(RdrHandle handle) {
  return ReaderCore::Instance().StartAcquisition(handle);
}

int RdrStopAcquisition(RdrHandle handle) {
  return ReaderCore::Instance().StopAcquisition(handle);
}

int RdrDestroyAcquisition(RdrHandle handle) {
  return ReaderCore::Instance().DestroyAcquisition(handle);
}
