// The reader core. (Not written yet: every call fails.)

#include "fpreader/rdr.h"

int RdrConfigure(const RdrSettings&) {
  return RDR_E_FAIL;
}
int RdrInit() {
  return RDR_E_FAIL;
}
int RdrTerm() {
  return RDR_OK;
}
int RdrEnumerateDevices(std::uint32_t* count, RdrGuid** ids) {
  if (count) *count = 0;
  if (ids) *ids = nullptr;
  return RDR_E_NOT_INITIALIZED;
}
int RdrGetDeviceInfo(const RdrGuid*, RdrDeviceInfo*) {
  return RDR_E_NOT_INITIALIZED;
}
int RdrCreateAcquisition(int, const RdrGuid*, int, platform::HWND, platform::UINT,
                         RdrHandle* handle) {
  if (handle) *handle = 0;
  return RDR_E_NOT_INITIALIZED;
}
int RdrStartAcquisition(RdrHandle) {
  return RDR_E_HANDLE;
}
int RdrStopAcquisition(RdrHandle) {
  return RDR_E_HANDLE;
}
int RdrDestroyAcquisition(RdrHandle) {
  return RDR_E_HANDLE;
}
void RdrBufferFree(void*) {}
CSampleRecord* RdrAllocSampleRecord(const std::uint8_t*, std::uint32_t) {
  return nullptr;
}
std::size_t RdrBuffersOutstanding() {
  return 0;
}
