#pragma once
// Memory for planes. An extraction makes a dozen planes of the picture's size; taking each
// from the system and giving it back costs page faults worth half the extraction time. Freed
// planes are therefore kept per thread (at most kKeptBlocks) and handed out again for a plane
// of the same size; when kKeptBlocks are kept, the oldest gives way. Blocks under
// kKeptMinBytes (planes of blocks, not pixels) are not kept: the allocator serves them without
// page faults, and they would take the places of the large ones.

#include <cstddef>
#include <vector>

namespace fpengine {

inline constexpr int kKeptBlocks = 24;
inline constexpr std::size_t kKeptMinBytes = 16384;

void* AcquirePlaneMemory(std::size_t bytes);
void ReleasePlaneMemory(void* block, std::size_t bytes) noexcept;

template <class T>
struct PlaneAllocator {
  using value_type = T;
  PlaneAllocator() = default;
  template <class U>
  PlaneAllocator(const PlaneAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(AcquirePlaneMemory(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { ReleasePlaneMemory(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PlaneAllocator<U>&) const noexcept {
    return true;
  }
};

// A vector of picture size that reuses kept memory (reserve the picture's size up front so that
// the same block size comes back on every extraction).
template <class T>
using PlaneVector = std::vector<T, PlaneAllocator<T>>;

}  // namespace fpengine
