#include "tick_ids.h"

#include <chrono>

std::uint32_t TickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::uint32_t NextTickId() {
  static std::uint32_t last = 0;
  static bool given = false;
  std::uint32_t id = TickCount();
  // Compared as a wrapping difference so that the count's wrap is not taken for a step back.
  if (given && static_cast<std::int32_t>(id - last) <= 0) id = last + 1;
  last = id;
  given = true;
  return id;
}
