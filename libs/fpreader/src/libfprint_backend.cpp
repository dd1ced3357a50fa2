// Real USB image readers through libfprint. (Not written yet: offers no reader.)

#include "backend.h"

namespace fpreader {

std::unique_ptr<Backend> MakeLibfprintBackend(const RdrSettings& /*settings*/) {
  return nullptr;
}

}  // namespace fpreader
