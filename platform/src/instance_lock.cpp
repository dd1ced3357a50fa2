/*
 * Keeps one instance per name with an exclusive flock on a file in the per-user runtime directory,
 * held for as long as the InstanceLock keeps that file open.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/last_error.h"

namespace platform {

std::string RuntimeDirectory() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  // Without an absolute XDG_RUNTIME_DIR, a per-user folder under /tmp is used; mkdir failing
  // because it exists already is ignored.
  if (xdg && xdg[0] == '/') return xdg;
  std::string dir = "/tmp/dedalsvc-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

InstanceLock::InstanceLock(const std::string& name) {
  std::string file = name;
  for (char& c : file) {
    if (c == '/') c = '_';
  }
  path_ = RuntimeDirectory() + "/" + file;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = errno == EACCES ? ERROR_ACCESS_DENIED : 10000u + static_cast<std::uint32_t>(errno);
    return;
  }
  // LOCK_NB makes a lock held by another process fail at once with EWOULDBLOCK instead of waiting
  // for it.
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    state_ = State::kAcquired;
  } else if (errno == EWOULDBLOCK) {
    state_ = State::kHeldElsewhere;
    error_ = ERROR_ALREADY_EXISTS;
  } else {
    error_ = 10000u + static_cast<std::uint32_t>(errno);
  }
  // Only a held lock keeps its descriptor, since closing it is what releases the lock.
  if (state_ != State::kAcquired) {
    ::close(fd_);
    fd_ = -1;
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // the file stays; a stale file without a holder is free to take
}

}  // namespace platform
