#pragma once
// The virtual readers' control socket: a UNIX stream socket with user-only permissions that
// accepts clients of this user only and runs a ControlConnection for each.

#include <sys/types.h>

#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include "control_connection.h"
#include "unique_fd.h"

namespace fpreader {

class ControlListener {
 public:
  explicit ControlListener(ControlHandler& handler);
  // Closes every connection and the socket, and removes the socket file if it is still ours.
  ~ControlListener();
  ControlListener(const ControlListener&) = delete;
  ControlListener& operator=(const ControlListener&) = delete;

  // Makes the socket at `path` and listens. A socket file left by a process that has ended is
  // replaced; anything else at the path (another file, a socket someone listens on) is left
  // alone and refused. Result: empty, or why it failed.
  std::string Open(const std::string& path);

 private:
  void OnAcceptable();
  void Sweep();

  ControlHandler& handler_;
  std::string path_;
  dev_t dev_ = 0;  // the socket file as made, so that only that file is removed
  ino_t ino_ = 0;
  UniqueFd fd_;
  std::unique_ptr<QSocketNotifier> acceptable_;
  std::vector<std::unique_ptr<ControlConnection>> connections_;
  bool sweepQueued_ = false;
  QObject sweeps_;  // context of the queued sweep: dropped with the listener
};

}  // namespace fpreader
