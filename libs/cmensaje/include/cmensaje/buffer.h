#pragma once
// A growable byte buffer that always keeps a zero byte after its data, so that its bytes can be
// read as a C text. Growth follows one rule: before appending k bytes, when length + k + 2 would
// exceed the capacity, the capacity becomes length + k + the growth step and the data moves.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

class CBuffer {
 public:
  static constexpr std::size_t kDefaultCapacity = 10240;
  static constexpr std::size_t kGrowStep = 1024;
  // No buffer ever holds more than this; an append that would pass it fails.
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

  // An empty buffer with the given capacity (storage holds two spare bytes beyond it).
  explicit CBuffer(std::size_t capacity = kDefaultCapacity);
  CBuffer(CBuffer&&) noexcept;
  CBuffer& operator=(CBuffer&&) noexcept;
  CBuffer(const CBuffer&) = delete;
  CBuffer& operator=(const CBuffer&) = delete;
  ~CBuffer();

  std::size_t Size() const { return length_; }
  std::size_t Capacity() const { return capacity_; }
  bool Empty() const { return length_ == 0; }
  // The bytes; valid until the next call that changes the buffer. Data()[Size()] is 0.
  const std::uint8_t* Data() const { return data_.get(); }
  std::uint8_t* Data() { return data_.get(); }
  const char* Text() const { return reinterpret_cast<const char*>(data_.get()); }
  std::span<const std::uint8_t> Bytes() const { return {data_.get(), length_}; }
  std::string_view View() const { return {Text(), length_}; }

  // Appends n bytes. False, with nothing changed, when the result would pass kMaxBytes.
  bool Append(const void* bytes, std::size_t n);
  bool Append(std::string_view text) { return Append(text.data(), text.size()); }
  bool AppendByte(std::uint8_t b) { return Append(&b, 1); }
  // Lengthens the data by n bytes and returns where they start; the caller writes all n of them.
  // nullptr, with nothing changed, when the result would pass kMaxBytes.
  std::uint8_t* Extend(std::size_t n);
  // Makes room for `extra` more bytes by the growth rule. False when that would pass kMaxBytes.
  bool Reserve(std::size_t extra);
  // Removes n bytes starting at pos (clamped to the data); the rest moves down.
  void Erase(std::size_t pos, std::size_t n);
  // Shortens the data to n bytes (no effect when n >= Size()).
  void Truncate(std::size_t n);
  void Clear() { Truncate(0); }

 private:
  bool Grow(std::size_t extra);

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
};
