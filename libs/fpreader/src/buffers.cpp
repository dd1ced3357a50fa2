// Handed-out buffers: plain heap blocks, counted so that tests can see every one come back.

#include "buffers.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fpreader/rdr.h"

namespace fpreader {
namespace {

std::atomic<std::size_t>& Outstanding() {
  static std::atomic<std::size_t> count{0};
  return count;
}

}  // namespace

void* AllocBuffer(std::size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (block) ++Outstanding();
  return block;
}

}  // namespace fpreader

void RdrBufferFree(void* buffer) {
  if (!buffer) return;
  std::free(buffer);
  --fpreader::Outstanding();
}

CSampleRecord* RdrAllocSampleRecord(const std::uint8_t* bytes, std::uint32_t n) {
  if (n > 0 && !bytes) return nullptr;
  // One block: the record, then the copy of the bytes it points to.
  void* block = fpreader::AllocBuffer(sizeof(CSampleRecord) + n);
  if (!block) return nullptr;
  auto* copy = static_cast<std::uint8_t*>(block) + sizeof(CSampleRecord);
  if (n > 0) std::memcpy(copy, bytes, n);
  return std::construct_at(static_cast<CSampleRecord*>(block), CSampleRecord{n, copy});
}

std::size_t RdrBuffersOutstanding() {
  return fpreader::Outstanding();
}
