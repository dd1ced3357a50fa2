/*
 * Keeps the storage two bytes larger than the capacity and writes a zero after the data on every
 * change. A moved-from buffer also keeps that zero, because it gets a fresh two-byte zeroed block.
 */
#include "cmensaje/buffer.h"

#include <cstring>
#include <utility>

namespace {
constexpr std::size_t kSpare = 2;  // room for the terminating zero and one more byte
}

CBuffer::CBuffer(std::size_t capacity)
    : data_(new std::uint8_t[(capacity > kMaxBytes ? kMaxBytes : capacity) + kSpare]()),
      capacity_(capacity > kMaxBytes ? kMaxBytes : capacity) {}

CBuffer::CBuffer(CBuffer&& other) noexcept
    : data_(std::move(other.data_)), length_(other.length_), capacity_(other.capacity_) {
  other.data_.reset(new std::uint8_t[kSpare]());
  other.length_ = 0;
  other.capacity_ = 0;
}

CBuffer& CBuffer::operator=(CBuffer&& other) noexcept {
  if (this != &other) {
    data_ = std::move(other.data_);
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.data_.reset(new std::uint8_t[kSpare]());
    other.length_ = 0;
    other.capacity_ = 0;
  }
  return *this;
}

CBuffer::~CBuffer() = default;

bool CBuffer::Grow(std::size_t extra) {
  // Written as a subtraction so that length_ + extra cannot overflow; this check is what makes
  // Append, Extend and Reserve fail.
  if (extra > kMaxBytes - length_) return false;
  if (length_ + extra + kSpare <= capacity_) return true;
  // Example: length 10000, capacity 10240 and extra 300 give 10302, which passes 10240, so the
  // capacity becomes 11324.
  std::size_t capacity = length_ + extra + kGrowStep;
  std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[capacity + kSpare]);
  // Copies length_ + 1 bytes so the terminating zero moves with the data.
  std::memcpy(data.get(), data_.get(), length_ + 1);
  data_ = std::move(data);
  capacity_ = capacity;
  return true;
}

bool CBuffer::Reserve(std::size_t extra) {
  return Grow(extra);
}

bool CBuffer::Append(const void* bytes, std::size_t n) {
  // Bytes taken from this buffer itself stay valid across a move of the storage.
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  // A source inside the current data is kept as an offset, because Grow may free that storage;
  // memmove then copes with any overlap.
  const bool own = from >= data_.get() && from < data_.get() + length_;
  const std::size_t offset = own ? static_cast<std::size_t>(from - data_.get()) : 0;
  if (!Grow(n)) return false;
  if (own) from = data_.get() + offset;
  if (n != 0) std::memmove(data_.get() + length_, from, n);
  length_ += n;
  data_[length_] = 0;
  return true;
}

std::uint8_t* CBuffer::Extend(std::size_t n) {
  if (!Grow(n)) return nullptr;
  std::uint8_t* at = data_.get() + length_;
  length_ += n;
  data_[length_] = 0;
  return at;
}

void CBuffer::Erase(std::size_t pos, std::size_t n) {
  if (pos >= length_) return;
  // Clamps n, so Erase(4, 100) on ten bytes removes bytes 4 to 9.
  if (n > length_ - pos) n = length_ - pos;
  std::memmove(data_.get() + pos, data_.get() + pos + n, length_ - pos - n);
  length_ -= n;
  data_[length_] = 0;
}

void CBuffer::Truncate(std::size_t n) {
  if (n >= length_) return;
  length_ = n;
  data_[length_] = 0;
}
