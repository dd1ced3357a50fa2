#pragma once
// Copy-data messages to another program's window, over a local UNIX socket standing in for
// WM_COPYDATA: the receiving program listens on a sequenced-packet socket named after its window
// class in the user's runtime directory and, on each connection, announces its window title.
// Each message on the socket is one copy-data block: identifier (uint32, little-endian), block
// size (uint32, little-endian), then the block.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::size_t kMaxCopyDataBlock = 64 * 1024;

// The socket path for a window class: <runtime directory>/<class>.sock.
std::string CopyDataSocketPath(const std::string& windowClass);

// The sending side: found once, then sent to for the life of the process.
class CopyDataTarget {
 public:
  CopyDataTarget() = default;
  ~CopyDataTarget();
  CopyDataTarget(const CopyDataTarget&) = delete;
  CopyDataTarget& operator=(const CopyDataTarget&) = delete;

  // Looks for a window of the class whose announced title equals `title`, waiting at most
  // `waitMs` for the announcement. False when there is none (nothing is kept open then).
  bool Find(const std::string& windowClass, const std::string& title, int waitMs = 250);
  bool Found() const { return fd_ >= 0; }

  // Sends one block. A receiver that does not take it within the send limit loses it, and
  // further blocks are dropped without waiting until it takes one again; a receiver that has
  // gone away loses every block. False when the block was not delivered. Blocks above
  // kMaxCopyDataBlock are refused.
  bool Send(std::uint32_t id, std::span<const std::uint8_t> block);
  void SetSendLimit(int ms) { sendLimitMs_ = ms; }
  int SendLimit() const { return sendLimitMs_; }

 private:
  int fd_ = -1;
  int sendLimitMs_ = 100;
  bool stalled_ = false;
};

// The receiving side, for viewers: listens, announces its title to each new connection and
// reads blocks. Plain file descriptors so that a viewer can poll them however it likes.
class CopyDataListener {
 public:
  CopyDataListener() = default;
  ~CopyDataListener();
  CopyDataListener(const CopyDataListener&) = delete;
  CopyDataListener& operator=(const CopyDataListener&) = delete;

  // Starts listening for the class; false (with `error` set) when another receiver of the class
  // listens already or the socket cannot be made. A stale socket file is replaced.
  bool Listen(const std::string& windowClass, const std::string& title, std::string* error);
  int ListenFd() const { return fd_; }
  // Accepts one connection and announces the title; -1 when none is pending.
  int Accept();

  struct Block {
    std::uint32_t id = 0;
    std::vector<std::uint8_t> data;
  };
  // Reads one message from a connection: a block, or nothing when the sender has closed or sent
  // a malformed message (the caller then closes the connection).
  static std::optional<Block> Receive(int connectionFd);

 private:
  int fd_ = -1;
  std::string path_;
  std::string title_;
};

}  // namespace platform
