#pragma once
// A named lock held for the life of the process, standing in for a named mutex: a lock file in
// the user's runtime directory taken with flock. The lock ends with the process, however it ends.

#include <cstdint>
#include <string>

namespace platform {

class InstanceLock {
 public:
  enum class State { kAcquired, kHeldElsewhere, kFailed };

  // Takes the lock named `name` (a file name; "/" is replaced). After kFailed, Error() is the
  // last-error code of the failure.
  explicit InstanceLock(const std::string& name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return state_; }
  std::uint32_t Error() const { return error_; }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  State state_ = State::kFailed;
  std::uint32_t error_ = 0;
  std::string path_;
};

// The user's runtime directory: $XDG_RUNTIME_DIR when it is an absolute path, else
// /tmp/dedalsvc-<uid> (created with mode 0700 when missing).
std::string RuntimeDirectory();

}  // namespace platform
