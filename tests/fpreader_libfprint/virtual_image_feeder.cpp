/*
 * Queues framed messages for the virtual image device and writes them over a non-blocking UNIX
 * stream socket. QueueImage and QueueCommand only append to pending_, each with an eight-byte
 * header of two native int32 values, and Pump connects on its first successful call and sends what
 * the socket takes. PeerClosed probes the link, and Disconnect closes it and empties the queue so
 * the next Pump reconnects from scratch.
 */
#include "virtual_image_feeder.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fptest {

void VirtualImageFeeder::QueueImage(int width, int height, std::span<const std::uint8_t> pixels) {
  const std::int32_t header[2] = {width, height};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header);
  pending_.insert(pending_.end(), bytes, bytes + sizeof header);
  pending_.insert(pending_.end(), pixels.begin(), pixels.end());
}

void VirtualImageFeeder::QueueCommand(std::int32_t command) {
  const std::int32_t header[2] = {command, 0};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header);
  pending_.insert(pending_.end(), bytes, bytes + sizeof header);
}

bool VirtualImageFeeder::Pump() {
  if (fd_ < 0) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, so a path exactly as long as the field is
    // refused.
    if (path_.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);  // the device is not open yet
      return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    fd_ = fd;
  }
  while (!pending_.empty()) {
    // MSG_NOSIGNAL makes a vanished peer give an error instead of raising SIGPIPE.
    const ssize_t n = ::send(fd_, pending_.data(), pending_.size(), MSG_NOSIGNAL);
    if (n < 0) return false;  // full for now (or the device left; PeerClosed tells)
    // A partial write leaves the unsent tail at the front for the next call.
    pending_.erase(pending_.begin(), pending_.begin() + n);
  }
  return true;
}

bool VirtualImageFeeder::PeerClosed() {
  if (fd_ < 0) return false;
  char byte;
  const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
  // Zero bytes means end of file; an error other than would-block also counts as closed, while
  // would-block means the link is open and idle.
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

void VirtualImageFeeder::Disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_.clear();
}

}  // namespace fptest
