/*
 * Names the default control socket inside the runtime directory.
 */
#include "fpreader/control_socket.h"

#include "fpengine/sample_format.h"
#include "platform/instance_lock.h"

namespace fpreader {

// The largest control sample equals a sample header plus a square image at the maximum side.
static_assert(kControlMaxSample ==
              fpsample::kSampleHeaderSize +
                  static_cast<std::size_t>(fpsample::kSampleMaxSide) * fpsample::kSampleMaxSide);

std::string DefaultControlSocket() {
  return platform::RuntimeDirectory() + "/dedalsvc-readers.sock";
}

}  // namespace fpreader
