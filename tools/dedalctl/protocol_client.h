#pragma once
// A client of the local command protocol over a blocking-with-timeout POSIX socket: frames out,
// frames in, and requests built from words. Shared by dedalctl, its load test and the service
// benchmark.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dedalctl {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kHeaderSize = 12;
// Replies larger than this are taken as a broken stream (the service's pictures are far smaller).
inline constexpr std::size_t kMaxReplyPayload = 64u * 1024 * 1024;

// A frame: 8 decimal digits of length, four 0xCC bytes, the payload.
Bytes Frame(std::span<const std::uint8_t> payload);
Bytes Frame(const std::string& payload);

// Cuts frames out of a byte stream as they complete.
class FrameReader {
 public:
  void Feed(std::span<const std::uint8_t> bytes);
  // The next complete payload, or nothing. Sets Broken() on a header that is not 8 digits or
  // announces more than kMaxReplyPayload.
  std::optional<Bytes> Next();
  bool Broken() const { return broken_; }
  // The reserved bytes (8..11) of every frame cut so far were 0xCC.
  bool ReservedAlwaysCC() const { return reservedCC_; }
  std::size_t Pending() const { return buffer_.size() - head_; }

 private:
  Bytes buffer_;
  std::size_t head_ = 0;
  bool broken_ = false;
  bool reservedCC_ = true;
};

// A connected TCP socket; closed on destruction.
class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects within `timeout`. False with `error` set on failure.
  bool Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
               std::string* error = nullptr);
  bool SendAll(std::span<const std::uint8_t> bytes);
  // Waits up to `timeout` for the next reply payload. Nothing on time-out, end of stream or a
  // broken stream (see Closed() and Reader().Broken()).
  std::optional<Bytes> Receive(std::chrono::milliseconds timeout);
  void ShutdownSend();
  bool Closed() const { return closed_; }
  int Fd() const { return fd_; }
  FrameReader& Reader() { return reader_; }
  // Reads what is there without waiting into the reader; false at end of stream or error.
  bool Pump();
  void SetNonBlocking();

 private:
  int fd_ = -1;
  bool closed_ = false;
  FrameReader reader_;
};

// A request payload from words (see Usage in main.cpp). Returns nothing and sets `error` when
// the words are not a request. `consumed` tells how many words were used.
std::optional<Bytes> BuildRequest(const std::vector<std::string>& words, std::size_t& consumed,
                                  std::string& error);

std::string Hex(std::span<const std::uint8_t> bytes);
// Parses hex digits (blanks allowed between bytes); nothing when malformed.
std::optional<Bytes> ParseHex(const std::string& text);

}  // namespace dedalctl
