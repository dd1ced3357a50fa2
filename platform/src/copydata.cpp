/*
 * Carries numbered data blocks between processes over a Unix sequenced-packet socket named after a
 * window class. A CopyDataListener binds that socket in the runtime directory, greets each
 * accepted connection with a block of id 0 holding its title, and reads later blocks with Receive.
 * A CopyDataTarget connects, keeps the connection only when that greeting matches the title it
 * looks for, and then sends blocks. Each block is one packet: an 8-byte header of id and data
 * length, both little-endian, followed by the data.
 */
#include "platform/copydata.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/instance_lock.h"

namespace platform {
namespace {

constexpr std::size_t kHeader = 8;

// Writes v low byte first: 0x01020304 becomes 04 03 02 01, the order GetU32 reads back.
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool MakeAddress(const std::string& path, sockaddr_un* a) {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL, which the memcpy below copies along.
  if (path.size() >= sizeof a->sun_path) return false;
  std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int ConnectTo(const std::string& path) {
  sockaddr_un a;
  if (!MakeAddress(path, &a)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string CopyDataSocketPath(const std::string& windowClass) {
  std::string name = windowClass;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return RuntimeDirectory() + "/" + name + ".sock";
}

CopyDataTarget::~CopyDataTarget() {
  if (fd_ >= 0) ::close(fd_);
}

bool CopyDataTarget::Find(const std::string& windowClass, const std::string& title, int waitMs) {
  // A repeated Find drops the earlier connection first, and a new connection starts unstalled.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  stalled_ = false;
  int fd = ConnectTo(CopyDataSocketPath(windowClass));
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  std::optional<CopyDataListener::Block> hello;
  // The greeting is awaited at most waitMs; when nothing arrives by then, hello stays empty and
  // Find fails.
  if (::poll(&p, 1, waitMs) == 1) hello = CopyDataListener::Receive(fd);
  if (!hello || hello->id != 0 || std::string(hello->data.begin(), hello->data.end()) != title) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool CopyDataTarget::Send(std::uint32_t id, std::span<const std::uint8_t> block) {
  if (fd_ < 0 || block.size() > kMaxCopyDataBlock) return false;
  pollfd p{fd_, POLLOUT, 0};
  // Once a send found the receiver's buffer full, later sends poll without waiting, so a receiver
  // that stops reading costs sendLimitMs_ once rather than on every block; a send that goes
  // through clears the flag.
  if (::poll(&p, 1, stalled_ ? 0 : sendLimitMs_) != 1 || !(p.revents & POLLOUT)) {
    stalled_ = true;
    return false;
  }
  std::vector<std::uint8_t> message(kHeader + block.size());
  PutU32(message.data(), id);
  PutU32(message.data() + 4, static_cast<std::uint32_t>(block.size()));
  if (!block.empty()) std::memcpy(message.data() + kHeader, block.data(), block.size());
  // MSG_NOSIGNAL turns a closed peer into a failed send with EPIPE instead of a SIGPIPE.
  ssize_t n = ::send(fd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  stalled_ = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  return n == static_cast<ssize_t>(message.size());
}

CopyDataListener::~CopyDataListener() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

bool CopyDataListener::Listen(const std::string& windowClass, const std::string& title,
                              std::string* error) {
  path_ = CopyDataSocketPath(windowClass);
  title_ = title;
  // Probing first keeps a live listener's socket file from being unlinked; only when nobody
  // answers is the file a leftover that may be removed below.
  int other = ConnectTo(path_);
  if (other >= 0) {
    ::close(other);
    if (error) *error = "another receiver listens on " + path_;
    return false;
  }
  sockaddr_un a;
  if (!MakeAddress(path_, &a)) {
    if (error) *error = "socket path too long: " + path_;
    return false;
  }
  ::unlink(path_.c_str());
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // chmod 0600 leaves connecting to the owning user only.
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      ::chmod(path_.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    if (error) *error = path_ + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

int CopyDataListener::Accept() {
  if (fd_ < 0) return -1;
  // The listening socket is non-blocking, so -1 here also means that no connection is pending.
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<std::uint8_t> hello(kHeader + title_.size());
  PutU32(hello.data(), 0);
  PutU32(hello.data() + 4, static_cast<std::uint32_t>(title_.size()));
  std::memcpy(hello.data() + kHeader, title_.data(), title_.size());
  if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<CopyDataListener::Block> CopyDataListener::Receive(int connectionFd) {
  // One byte beyond the largest block, so a longer packet cannot arrive whole: its header length
  // then differs from the bytes received and it is refused.
  std::vector<std::uint8_t> message(kHeader + kMaxCopyDataBlock + 1);
  ssize_t n = ::recv(connectionFd, message.data(), message.size(), 0);
  // Fewer bytes than a header, including 0 when the peer has closed and -1 on an error, give no
  // block.
  if (n < static_cast<ssize_t>(kHeader)) return std::nullopt;
  std::uint32_t size = GetU32(message.data() + 4);
  if (size != static_cast<std::size_t>(n) - kHeader) return std::nullopt;
  Block block;
  block.id = GetU32(message.data());
  block.data.assign(message.begin() + kHeader, message.begin() + n);
  return block;
}

}  // namespace platform
