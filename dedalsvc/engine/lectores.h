#pragma once
// CLectores: the readers attached when the list was made, in the reader library's order.

#include <memory>
#include <vector>

#include "lector.h"

class CLectores {
 public:
  // Enumerates the readers; a failed enumeration gives an empty list (traced).
  CLectores();
  CLectores(const CLectores&) = delete;
  CLectores& operator=(const CLectores&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // The i-th reader, or null outside 0 .. Count() - 1.
  CLector* At(int i) const;

 private:
  std::vector<std::unique_ptr<CLector>> items_;
};
