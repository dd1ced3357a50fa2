#pragma once
// The client side of libfprint's virtual_image device: connects to the device's UNIX socket
// (which exists while the device is open) and sends images as the device reads them: width and
// height as native 32-bit integers, then width x height grey bytes; a negative width alone is
// a command (-5: the device is removed). Writes never block, so the test's loop keeps running.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fptest {

inline constexpr std::int32_t kVirtualImageRemoved = -5;

class VirtualImageFeeder {
 public:
  explicit VirtualImageFeeder(std::string socket_path) : path_(std::move(socket_path)) {}
  VirtualImageFeeder(const VirtualImageFeeder&) = delete;
  VirtualImageFeeder& operator=(const VirtualImageFeeder&) = delete;
  ~VirtualImageFeeder() { Disconnect(); }

  void QueueImage(int width, int height, std::span<const std::uint8_t> pixels);
  void QueueCommand(std::int32_t command);
  // Connects when not connected and writes what the socket takes now. True when connected and
  // everything queued has been written.
  bool Pump();
  bool Connected() const { return fd_ >= 0; }
  // Whether the device has closed the connection (reads end of file or an error).
  bool PeerClosed();
  // Closes the connection and drops what was not sent.
  void Disconnect();

 private:
  std::string path_;
  int fd_ = -1;
  std::vector<std::uint8_t> pending_;
};

}  // namespace fptest
