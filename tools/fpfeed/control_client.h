#pragma once
// A blocking client of the virtual readers' control socket (protocol: libs/fpreader/README.md).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fpfeed {

class ControlClient {
 public:
  enum class ConnectResult { kConnected, kNoListener, kFailed };

  ControlClient() = default;
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // kNoListener when nothing listens at `path` (no file, or a socket nobody serves); kFailed
  // with the reason in *error otherwise. Replies are awaited at most `timeoutMs` each.
  ConnectResult Connect(const std::string& path, int timeoutMs, std::string* error);

  // Sends one command line (without its LF) and the bytes that follow it, and reads the reply:
  // every line up to and including the one that starts with "ok" or "error". False, with the
  // reason in *error, when the connection fails or closes first (lines read so far are kept).
  bool Exchange(const std::string& line, std::span<const std::uint8_t> bytes,
                std::vector<std::string>* reply, std::string* error);

 private:
  bool SendAll(const void* data, std::size_t size);
  // One line of the reply, without its LF; false on error or end of stream.
  bool ReadLine(std::string* line, std::string* error);

  int fd_ = -1;
  std::string in_;
};

// Whether a reply line ends the reply, and whether it says the command was done.
bool IsFinalLine(const std::string& line);
bool IsOkLine(const std::string& line);

}  // namespace fpfeed
