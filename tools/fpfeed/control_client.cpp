/*
 * Implements a blocking, line-based exchange over a Unix stream socket. Connect opens the socket
 * with send and receive timeouts. Exchange sends one command line plus optional raw bytes, then
 * collects reply lines until one starts with ok or error. ReadLine keeps any bytes received past
 * the last LF in in_, so replies split across or packed into recv calls are still cut into lines
 * correctly. The destructor closes the socket.
 */
#include "control_client.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fpfeed {

// Either "ok" exactly or "ok" followed by a space; "okay" is not an ok line.
bool IsOkLine(const std::string& line) {
  return line == "ok" || line.rfind("ok ", 0) == 0;
}

bool IsFinalLine(const std::string& line) {
  return IsOkLine(line) || line == "error" || line.rfind("error ", 0) == 0;
}

ControlClient::~ControlClient() {
  if (fd_ >= 0) ::close(fd_);
}

ControlClient::ConnectResult ControlClient::Connect(const std::string& path, int timeoutMs,
                                                    std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating zero, so the path has to be strictly shorter than it.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    *error = "socket path too long or empty";
    return ConnectResult::kFailed;
  }
  // Copies the terminating zero as well.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    *error = std::strerror(errno);
    return ConnectResult::kFailed;
  }
  // 2500 ms becomes 2 s and 500000 µs; a recv that waits longer then fails with EAGAIN, which
  // ReadLine reports as no reply.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int e = errno;
    *error = std::strerror(e);
    // ENOENT means no socket file; ECONNREFUSED means a file nobody accepts on.
    return e == ENOENT || e == ECONNREFUSED ? ConnectResult::kNoListener : ConnectResult::kFailed;
  }
  return ConnectResult::kConnected;
}

bool ControlClient::SendAll(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A send of zero bytes counts as failure so the loop cannot spin forever.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ControlClient::ReadLine(std::string* line, std::string* error) {
  for (;;) {
    const std::size_t lf = in_.find('\n');
    if (lf != std::string::npos) {
      *line = in_.substr(0, lf);
      // Bytes after the LF stay in in_ for the next call.
      in_.erase(0, lf + 1);
      return true;
    }
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      in_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      *error = "the virtual reader closed the connection";
      return false;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      *error = "no reply from the virtual reader";
      return false;
    } else if (errno != EINTR) {
      *error = std::strerror(errno);
      return false;
    }
  }
}

bool ControlClient::Exchange(const std::string& line, std::span<const std::uint8_t> bytes,
                             std::vector<std::string>* reply, std::string* error) {
  const std::string framed = line + "\n";
  // A send that fails may still leave a refusal to read (the reader closes after refusing).
  bool sent = SendAll(framed.data(), framed.size()) &&
              (bytes.empty() || SendAll(bytes.data(), bytes.size()));
  // errno is saved here because ReadLine may overwrite it.
  const int sendError = errno;
  std::string text;
  // Reading goes on even after a failed send; a final line that still arrives makes the exchange
  // succeed.
  while (ReadLine(&text, error)) {
    reply->push_back(text);
    if (IsFinalLine(text)) return true;
  }
  // When sending failed, its reason replaces the one ReadLine left.
  if (!sent) *error = std::string("send: ") + std::strerror(sendError);
  return false;
}

}  // namespace fpfeed
