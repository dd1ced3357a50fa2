#pragma once
// One client of the control socket: reads its command lines and sample bytes as they arrive,
// runs each complete command through the handler and sends the replies. Runs on the Qt event
// loop through socket notifiers on a non-blocking socket.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control_command.h"
#include "unique_fd.h"

class QSocketNotifier;

namespace fpreader {

// What the control socket's commands act on.
class ControlHandler {
 public:
  virtual ~ControlHandler() = default;
  // Runs a command (for a sample, with its bytes). The reply: any number of lines, the last one
  // "ok ..." or "error ...", each ending in LF.
  virtual std::string Run(const ControlCommand& command,
                          const std::vector<std::uint8_t>& sample) = 0;
  virtual void Trace(const std::string& line) = 0;
};

class ControlConnection {
 public:
  // `closed` runs once when the connection ends, from inside one of its handlers: the owner may
  // delete the connection only after control has returned to the event loop.
  ControlConnection(UniqueFd fd, ControlHandler& handler, std::function<void()> closed);
  ~ControlConnection();
  ControlConnection(const ControlConnection&) = delete;
  ControlConnection& operator=(const ControlConnection&) = delete;

  bool Open() const { return fd_.Valid(); }

 private:
  void OnReadable();
  void OnWritable();
  // Runs every complete command in the input.
  void Consume();
  // Sends a reply; an "error" reply is traced, and a fatal one closes the connection.
  void Answer(const std::string& reply, bool fatal = false);
  void Flush();
  void PeerClosed();
  void Close();

  UniqueFd fd_;
  ControlHandler& handler_;
  std::function<void()> closed_;
  std::unique_ptr<QSocketNotifier> readable_;
  std::unique_ptr<QSocketNotifier> writable_;
  std::string in_;  // received; consumed up to at_ while Consume runs
  std::size_t at_ = 0;
  std::string out_;                       // replies not yet sent
  std::optional<ControlCommand> sample_;  // a sample whose bytes are arriving
  std::vector<std::uint8_t> sampleBytes_;
  bool closing_ = false;  // reads no more; closes once the replies are sent
};

}  // namespace fpreader
