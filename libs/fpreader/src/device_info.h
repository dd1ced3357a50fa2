#pragma once
// The 800-byte device information record filled from a backend's description of a reader.

#include "backend.h"

namespace fpreader {

RdrDeviceInfo MakeDeviceInfo(const DeviceDescription& device);

}  // namespace fpreader
