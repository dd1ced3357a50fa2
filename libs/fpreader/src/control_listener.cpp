/*
 * Makes a user-only UNIX stream socket at a path and keeps a ControlConnection for each accepted
 * client whose peer uid matches this process's effective uid. Before binding, Open removes a
 * socket file nobody listens on and refuses anything else at the path. A closing connection's
 * callback queues, at most once until it runs, a zero-delay sweep that erases closed connections,
 * so none is destroyed inside its own handler. The destructor unlinks the socket file only if its
 * device and inode still match the file that was bound.
 */
#include "control_listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace fpreader {
namespace {

// Pending connections the kernel queues before accept4.
constexpr int kBacklog = 16;

std::string Failure(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Whether a process listens on the socket file at `address`.
bool SomeoneListens(const sockaddr_un& address) {
  // Non-blocking, so connect returns at once instead of waiting on a full backlog.
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!probe.Valid()) return false;
  if (::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return true;
  // ECONNREFUSED means a socket file with no listener, and ENOENT means it is gone. Any other
  // error counts as a listener, so the file is not removed.
  return errno != ECONNREFUSED && errno != ENOENT;  // EAGAIN: a full backlog is still a listener
}

}  // namespace

ControlListener::ControlListener(ControlHandler& handler) : handler_(handler) {}

ControlListener::~ControlListener() {
  // Connections and the notifier go first, so no handler runs while the socket closes.
  connections_.clear();
  acceptable_.reset();
  if (!fd_.Valid()) return;
  fd_.Reset();
  struct stat st {};
  // lstat does not follow a symlink at the path, and the device and inode check leaves alone a
  // file put there since Open.
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == dev_ &&
      st.st_ino == ino_) {
    ::unlink(path_.c_str());
  }
}

std::string ControlListener::Open(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Path plus its terminator must fit in sun_path.
  if (path.empty() || path.size() >= sizeof address.sun_path) return "ruta no valida";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    // lstat reports a symlink as a link, not a socket, so a symlink is refused too.
    if (!S_ISSOCK(st.st_mode)) return "existe y no es un socket";
    if (SomeoneListens(address)) return "otro proceso escucha en el socket";
    if (::unlink(path.c_str()) != 0) return Failure("unlink");
  } else if (errno != ENOENT) {
    return Failure("lstat");
  }

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return Failure("socket");
  // User-only from the moment the file exists; the chmod covers a umask that is not honoured.
  const mode_t oldMask = ::umask(0177);
  const int bound = ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bindError = errno;
  ::umask(oldMask);
  if (bound != 0) {
    errno = bindError;
    return Failure("bind");
  }
  // The lstat records the device and inode the destructor checks; on failure, the file just made
  // is removed.
  if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0) {
    std::string failure = Failure("chmod");
    ::unlink(path.c_str());
    return failure;
  }
  if (::listen(fd.Get(), kBacklog) != 0) {
    std::string failure = Failure("listen");
    ::unlink(path.c_str());
    return failure;
  }
  // Members are set only after every step succeeded, so a failed Open leaves the listener
  // unopened.
  path_ = path;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  fd_ = std::move(fd);
  acceptable_ = std::make_unique<QSocketNotifier>(fd_.Get(), QSocketNotifier::Read);
  QObject::connect(acceptable_.get(), &QSocketNotifier::activated, [this] { OnAcceptable(); });
  return {};
}

void ControlListener::OnAcceptable() {
  for (;;) {
    // Accepts until EAGAIN, as one wake-up may cover several pending clients.
    UniqueFd client(::accept4(fd_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!client.Valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        handler_.Trace(Failure("[fpreader] socket de control: accept"));
      return;
    }
    // Only this user's processes may play a reader.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(client.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
      handler_.Trace(Failure("[fpreader] socket de control: SO_PEERCRED"));
      // A rejected client's UniqueFd closes its descriptor as the loop moves on.
      continue;
    }
    if (peer.uid != ::geteuid()) {
      handler_.Trace("[fpreader] cliente rechazado: uid " + std::to_string(peer.uid) + ", pid " +
                     std::to_string(peer.pid));
      continue;
    }
    connections_.push_back(std::make_unique<ControlConnection>(std::move(client), handler_, [this] {
      // The callback runs inside a connection's handler, so deletion is deferred to the event
      // loop.
      if (sweepQueued_) return;
      sweepQueued_ = true;
      // With sweeps_ as context, a sweep still queued when the listener is destroyed never runs.
      QTimer::singleShot(0, &sweeps_, [this] { Sweep(); });
    }));
  }
}

void ControlListener::Sweep() {
  sweepQueued_ = false;
  // Erases every closed connection, not only the one that queued the sweep.
  std::erase_if(connections_, [](const auto& c) { return !c->Open(); });
}

}  // namespace fpreader
