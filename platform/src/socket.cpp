/*
 * Provides a non-blocking IPv4 TCP socket with Winsock-style asynchronous notices, plus name and
 * service lookups. After Create and then Bind/Listen or Connect, AsyncSelect records a window,
 * message and event mask and creates two QSocketNotifiers; their activations become FD_READ,
 * FD_ACCEPT, FD_CLOSE, FD_CONNECT or FD_WRITE notices posted to that window. Until AsyncSelect
 * runs there are no notifiers, so the Arm calls in Listen and Connect have no effect and
 * AsyncSelect's own Arm picks up that state. Failures return SOCKET_ERROR or an empty result and
 * leave a Winsock-style code in the thread's last error.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <climits>

#include "platform/last_error.h"
#include "platform/window.h"

namespace platform {

// Held through a unique_ptr, so its address stays fixed when AsyncSocket is moved; the notifier
// lambdas capture this pointer.
struct AsyncSocket::State {
  SOCKET fd = INVALID_SOCKET;
  HWND hWnd = 0;
  UINT msg = 0;
  long events = 0;
  bool listening = false;
  bool connecting = false;
  bool closeNoticed = false;
  bool readArmed = true;   // a read-side notice may be posted (re-armed by Recv and Accept)
  bool writeOwed = false;  // FD_WRITE owed: after connect or accept, or after a would-block send
  std::unique_ptr<QSocketNotifier> readNotifier;
  std::unique_ptr<QSocketNotifier> writeNotifier;

  ~State() { CloseFd(); }

  void CloseFd() {
    readNotifier.reset();
    writeNotifier.reset();
    if (fd >= 0) ::close(fd);
    fd = INVALID_SOCKET;
  }

  void Post(long event, std::uint32_t error) {
    // Only events selected through AsyncSelect are posted, and only once a window is set; wParam
    // carries the descriptor.
    if ((events & event) && hWnd) {
      PostMessage(hWnd, msg, static_cast<WPARAM>(fd), MakeSelectReply(event, error));
    }
  }

  // Turns the notifiers on exactly when a notice may be due.
  void Arm() {
    if (readNotifier) {
      // A Qt read notifier keeps firing while data is waiting, so the read side is switched off
      // after one notice until Recv or Accept re-arms it, giving one FD_READ per read as Winsock
      // does. After FD_CLOSE it stays off.
      bool wantRead = (events & (FD_READ | FD_ACCEPT | FD_CLOSE)) && readArmed && !closeNoticed;
      readNotifier->setEnabled(wantRead);
    }
    if (writeNotifier) {
      bool wantWrite =
          (connecting && (events & (FD_CONNECT | FD_WRITE))) || (writeOwed && (events & FD_WRITE));
      writeNotifier->setEnabled(wantWrite);
    }
  }

  void OnReadable() {
    readArmed = false;
    if (listening) {
      Post(FD_ACCEPT, 0);
    } else {
      std::uint8_t probe;
      // A one-byte peek tells data from end of stream without consuming anything: more than 0
      // posts FD_READ, 0 means the peer closed, and a would-block or EINTR means there was nothing
      // to report.
      ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n > 0) {
        Post(FD_READ, 0);
      } else if (n == 0) {
        closeNoticed = true;
        Post(FD_CLOSE, 0);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        readArmed = true;  // nothing after all
      } else {
        // Any other error is reported as a close carrying the translated code, and no further read
        // notices follow.
        closeNoticed = true;
        Post(FD_CLOSE, WsaFromErrno(errno));
      }
    }
    Arm();
  }

  void OnWritable() {
    if (connecting) {
      connecting = false;
      int err = 0;
      socklen_t len = sizeof err;
      // SO_ERROR holds the outcome of the non-blocking connect: 0 posts FD_CONNECT without an
      // error followed by the first FD_WRITE, while a failure posts only FD_CONNECT with its code.
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      Post(FD_CONNECT, WsaFromErrno(err));
      writeOwed = false;
      if (err == 0) Post(FD_WRITE, 0);
    } else {
      writeOwed = false;
      Post(FD_WRITE, 0);
    }
    Arm();
  }

  void MakeNotifiers() {
    // Created once per descriptor; a later AsyncSelect reuses them and only changes the window,
    // message and mask.
    if (readNotifier || fd < 0) return;
    readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject::connect(readNotifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    QObject::connect(writeNotifier.get(), &QSocketNotifier::activated, [this] { OnWritable(); });
  }
};

namespace {

int Fail(int err) {
  // Returns SOCKET_ERROR so callers can return its result directly after it has stored the
  // translated code.
  SetLastError(WsaFromErrno(err));
  return SOCKET_ERROR;
}

sockaddr_in ToSockaddr(const Endpoint& e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(e.address);
  a.sin_port = htons(e.port);
  return a;
}

Endpoint FromSockaddr(const sockaddr_in& a) {
  return Endpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

}  // namespace

std::string Endpoint::AddressText() const {
  in_addr a{};
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::string Endpoint::ToString() const {
  return AddressText() + ":" + std::to_string(port);
}

AsyncSocket::AsyncSocket() = default;
AsyncSocket::~AsyncSocket() = default;
AsyncSocket::AsyncSocket(AsyncSocket&&) noexcept = default;
AsyncSocket& AsyncSocket::operator=(AsyncSocket&&) noexcept = default;

bool AsyncSocket::Valid() const {
  return state_ && state_->fd >= 0;
}
SOCKET AsyncSocket::Handle() const {
  return state_ ? state_->fd : INVALID_SOCKET;
}

bool AsyncSocket::Create() {
  Close();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(errno), false;
  state_ = std::make_unique<State>();
  state_->fd = fd;
  return true;
}

int AsyncSocket::Bind(const Endpoint& local) {
  if (!Valid()) return Fail(ENOTSOCK);
  int one = 1;
  ::setsockopt(state_->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = ToSockaddr(local);
  if (::bind(state_->fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return Fail(errno);
  return 0;
}

int AsyncSocket::Listen(int backlog) {
  if (!Valid()) return Fail(ENOTSOCK);
  if (::listen(state_->fd, backlog) != 0) return Fail(errno);
  state_->listening = true;
  state_->Arm();
  return 0;
}

int AsyncSocket::Connect(const Endpoint& remote) {
  if (!Valid()) return Fail(ENOTSOCK);
  sockaddr_in a = ToSockaddr(remote);
  if (::connect(state_->fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
    // Loopback may connect at once; report it as Winsock would, through FD_CONNECT.
    state_->connecting = true;
    state_->Arm();
    return 0;
  }
  int err = errno;
  if (err == EINPROGRESS) {
    state_->connecting = true;
    state_->Arm();
  }
  // EINPROGRESS still returns SOCKET_ERROR, but its last error reads WSAEWOULDBLOCK, so callers
  // treat it as pending and wait for FD_CONNECT; other errors leave connecting off.
  return Fail(err);
}

AsyncSocket AsyncSocket::Accept(Endpoint* peer) {
  AsyncSocket accepted;
  if (!Valid()) {
    Fail(ENOTSOCK);
    return accepted;
  }
  sockaddr_in a{};
  socklen_t len = sizeof a;
  int fd =
      ::accept4(state_->fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  // errno is saved before Arm, whose Qt calls may change it. The listener is re-armed even when
  // accept fails, so the next pending connection still produces FD_ACCEPT.
  int err = errno;
  state_->readArmed = true;
  state_->Arm();
  if (fd < 0) {
    Fail(err);
    return accepted;
  }
  accepted.state_ = std::make_unique<State>();
  accepted.state_->fd = fd;
  // Owed from the start, so the first AsyncSelect with FD_WRITE on the accepted socket posts an
  // FD_WRITE.
  accepted.state_->writeOwed = true;
  if (peer) *peer = FromSockaddr(a);
  return accepted;
}

int AsyncSocket::Send(std::span<const std::uint8_t> bytes) {
  if (!Valid()) return Fail(ENOTSOCK);
  std::size_t len = bytes.size() > INT_MAX ? INT_MAX : bytes.size();
  // The length is capped at INT_MAX so the byte count fits the int result; MSG_NOSIGNAL turns a
  // send to a closed peer into EPIPE instead of SIGPIPE.
  ssize_t n = ::send(state_->fd, bytes.data(), len, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) {
    int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      // A would-block send owes an FD_WRITE, posted once the socket can take data again.
      state_->writeOwed = true;
      state_->Arm();
    }
    return Fail(err);
  }
  return static_cast<int>(n);
}

int AsyncSocket::Recv(std::span<std::uint8_t> buffer) {
  if (!Valid()) return Fail(ENOTSOCK);
  std::size_t len = buffer.size() > INT_MAX ? INT_MAX : buffer.size();
  ssize_t n = ::recv(state_->fd, buffer.data(), len, MSG_DONTWAIT);
  int err = errno;
  // Any Recv re-arms the read side, including one that fails or returns 0 at end of stream.
  state_->readArmed = true;
  state_->Arm();
  if (n < 0) return Fail(err);
  return static_cast<int>(n);
}

int AsyncSocket::ShutdownSend() {
  if (!Valid()) return Fail(ENOTSOCK);
  if (::shutdown(state_->fd, SHUT_WR) != 0) return Fail(errno);
  return 0;
}

int AsyncSocket::Available() const {
  if (!Valid()) return Fail(ENOTSOCK);
  int n = 0;
  if (::ioctl(state_->fd, FIONREAD, &n) != 0) return Fail(errno);
  return n;
}

int AsyncSocket::WaitWritable(int timeoutMs) const {
  if (!Valid()) return Fail(ENOTSOCK);
  pollfd p{state_->fd, POLLOUT, 0};
  int r = 0;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Fail(errno);
  return r > 0 ? 1 : 0;
}

void AsyncSocket::Close() {
  if (state_) state_->CloseFd();
  state_.reset();
}

int AsyncSocket::AsyncSelect(HWND hWnd, UINT msg, long events) {
  if (!Valid()) return Fail(ENOTSOCK);
  state_->hWnd = hWnd;
  state_->msg = msg;
  state_->events = events;
  // Clears any read suppression, so data already waiting is reported again under the new
  // selection.
  state_->readArmed = true;
  state_->MakeNotifiers();
  state_->Arm();
  return 0;
}

int AsyncSocket::SetNoDelay(bool on) {
  if (!Valid()) return Fail(ENOTSOCK);
  int value = on ? 1 : 0;
  if (::setsockopt(state_->fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0)
    return Fail(errno);
  return 0;
}

std::optional<Endpoint> AsyncSocket::LocalEndpoint() const {
  if (!Valid()) return std::nullopt;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(state_->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return std::nullopt;
  return FromSockaddr(a);
}

std::optional<Endpoint> AsyncSocket::PeerEndpoint() const {
  if (!Valid()) return std::nullopt;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getpeername(state_->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return std::nullopt;
  return FromSockaddr(a);
}

std::optional<std::uint32_t> ResolveHostV4(const std::string& name) {
  if (name.empty()) {
    SetLastError(WSAHOST_NOT_FOUND);
    return std::nullopt;
  }
  in_addr direct{};
  // Dotted numeric text is taken directly without a lookup; the result is in host byte order, like
  // Endpoint::address.
  if (::inet_pton(AF_INET, name.c_str(), &direct) == 1) return ntohl(direct.s_addr);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc != 0 || !found) {
    SetLastError(WsaFromGai(rc));
    return std::nullopt;
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
  // Only the first IPv4 result is used; owner frees the list when the function returns, after the
  // address has been copied out.
  const auto* a = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  return ntohl(a->sin_addr.s_addr);
}

std::optional<std::uint16_t> ResolveTcpService(const std::string& name) {
  servent entry{};
  servent* result = nullptr;
  char buffer[1024];
  if (::getservbyname_r(name.c_str(), "tcp", &entry, buffer, sizeof buffer, &result) != 0 ||
      !result) {
    SetLastError(WSANO_DATA);
    return std::nullopt;
  }
  return ntohs(static_cast<std::uint16_t>(result->s_port));
}

std::string FirstHostAddress() {
  char host[199] = {};
  // Passing one byte less than the zeroed buffer keeps the name terminated even if it is cut
  // short.
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  auto address = ResolveHostV4(host);
  if (!address) return {};
  return Endpoint{*address, 0}.AddressText();
}

}  // namespace platform
