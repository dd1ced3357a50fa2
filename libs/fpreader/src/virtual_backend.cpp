// Virtual readers fed through the control socket. (Not written yet: offers no reader.)

#include "backend.h"

namespace fpreader {

std::unique_ptr<Backend> MakeVirtualBackend(const RdrSettings& /*settings*/) {
  return nullptr;
}

}  // namespace fpreader
