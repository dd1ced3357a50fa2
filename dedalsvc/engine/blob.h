#pragma once
// CBlob: bytes owned by one object (a sample, a feature set, a template).

#include <cstdint>
#include <span>
#include <vector>

class CBlob {
 public:
  // Copies n bytes from p (none when p is null or n is not positive).
  CBlob(const std::uint8_t* p, int n);
  // Takes over the bytes without copying them.
  explicit CBlob(std::vector<std::uint8_t>&& bytes);
  ~CBlob();
  CBlob(const CBlob&) = delete;
  CBlob& operator=(const CBlob&) = delete;

  const std::uint8_t* Data() const { return data_.data(); }
  std::uint8_t* Data() { return data_.data(); }
  int Size() const { return static_cast<int>(data_.size()); }
  std::span<const std::uint8_t> Bytes() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};
