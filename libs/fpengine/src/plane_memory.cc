/*
 * Freed plane blocks of kKeptMinBytes or more are kept in a per-thread list and handed back only
 * for a request of exactly the same byte size; other requests go to operator new.
 */
#include "plane_memory.h"

#include <new>
#include <utility>
#include <vector>

namespace fpengine {
namespace {

struct KeptBlocks {
  std::vector<std::pair<std::size_t, void*>> blocks;
  ~KeptBlocks() {
    for (auto& [bytes, block] : blocks)
      ::operator delete(block);
  }
};

KeptBlocks& Kept() {
  // One list per thread, so no locking is needed; its destructor frees the kept blocks when the
  // thread exits.
  thread_local KeptBlocks kept;
  return kept;
}

}  // namespace

void* AcquirePlaneMemory(std::size_t bytes) {
  if (bytes < kKeptMinBytes) return ::operator new(bytes);
  auto& blocks = Kept().blocks;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].first == bytes) {
      void* block = blocks[i].second;
      blocks[i] = blocks.back();
      blocks.pop_back();
      return block;
    }
  }
  return ::operator new(bytes);
}

void ReleasePlaneMemory(void* block, std::size_t bytes) noexcept {
  auto& blocks = Kept().blocks;
  if (bytes < kKeptMinBytes) {
    ::operator delete(block);
    return;
  }
  if (static_cast<int>(blocks.size()) >= kKeptBlocks) {
    // Full: the oldest block gives way (pictures of another size leave no stale blocks).
    ::operator delete(blocks.front().second);
    blocks.erase(blocks.begin());
  }
  // If growing the list throws, the block is freed instead, which keeps the function noexcept.
  try {
    blocks.emplace_back(bytes, block);
  } catch (...) {
    ::operator delete(block);
  }
}

}  // namespace fpengine
