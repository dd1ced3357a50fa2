// libFuzzer entry point (built only with clang): wsq_libfuzzer CORPUS_DIR

#include <cstddef>
#include <cstdint>

#include "fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wsq::fuzzing::DecodeOne(std::span<const std::uint8_t>(data, size));
  return 0;
}
