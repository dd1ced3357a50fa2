/*
 * Lists the attached readers once, wrapping each identity from the reader library's enumeration in
 * a CLector.
 */
#include "lectores.h"

#include "trace.h"

CLectores::CLectores() {
  std::uint32_t count = 0;
  RdrGuid* ids = nullptr;
  const int hr = RdrEnumerateDevices(&count, &ids);
  // The enumeration buffer goes back through RdrBufferFree on every return, including the failure
  // and empty ones.
  std::unique_ptr<RdrGuid, void (*)(void*)> held(ids, RdrBufferFree);
  if (hr < 0) {
    LogMsg("-->CLectores.constructor: hr=%.08X", static_cast<unsigned>(hr));
    return;
  }
  if (!ids) return;
  for (std::uint32_t i = 0; i < count; ++i)
    items_.push_back(std::make_unique<CLector>(ids[i]));
}

CLector* CLectores::At(int i) const {
  if (i < 0 || i >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(i)].get();
}
