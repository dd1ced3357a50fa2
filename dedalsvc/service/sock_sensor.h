#pragma once
// A connection's socket: CSockSensor adds to CSocket the receive buffer from which request frames
// are cut.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "blob_channel.h"
#include "csocket.h"
#include "platform/messages.h"
#include "platform/socket.h"

namespace service {

// An accepted client connection with its receive buffer. It is also what a large transfer on the
// connection writes to.
class CSockSensor : public net::CSocket, public CBlobChannel {
 public:
  static constexpr std::size_t kGrowStep = 10240;
  static constexpr std::size_t kInitialMaxRcv = 276492;  // 270 KiB of payload and a header

  // `maxFrame`: the largest payload accepted; a header announcing more (or a negative length)
  // ends the connection.
  explicit CSockSensor(std::size_t maxFrame);
  ~CSockSensor() override;

  // Reads what the socket has into the buffer, then cuts the first complete frame. Result: its
  // payload (owned by the caller), or nothing when no complete frame is buffered, the read
  // failed or the stream ended. The buffer grows to hold the frame it has the header of.
  std::optional<std::vector<std::uint8_t>> Rcv();
  // The next complete frame from the buffer alone, as Rcv. Frames with a zero length are
  // consumed and skipped. A malformed header gives the connection up (Abort).
  std::optional<std::vector<std::uint8_t>> NextFrame();

  // Sends one frame with this payload; the result is that of Xmt. A payload longer than the
  // length field can carry is refused (SOCKET_ERROR) without sending.
  int XmtFrame(std::span<const std::uint8_t> payload);
  int XmtFrame(const std::string& text);
  // The two digits of a reply code as a 2-byte reply.
  int XmtAck(int code);

  // Gives the connection up: traces the reason, closes the socket and posts WM_CLOSE to the
  // connection window. Further frames are not cut.
  void Abort(const char* reason);
  bool Aborted() const { return aborted_; }

  std::size_t Buffered() const { return buffered_; }
  std::size_t MaxRcv() const { return buffer_.size() - 2; }

  // CBlobChannel, over the output queue of CSocket.
  bool IsOpen() const override { return CSocket::IsOpen(); }
  platform::HWND EventWindow() const override { return CSocket::Window(); }
  int Queue(std::span<const std::uint8_t> bytes) override { return CSocket::Queue(bytes); }
  std::uint64_t BytesQueued() const override { return CSocket::BytesQueued(); }
  std::uint64_t BytesSent() const override { return CSocket::BytesSent(); }
  int SendQueued(std::size_t maxBytes) override { return CSocket::SendQueued(maxBytes); }
  int SelectTransferEvents(platform::HWND hWnd, platform::UINT msg) override;
  int RestoreEvents() override { return CSocket::RestoreEvents(); }

 protected:
  void OnOutputOverflow() override;

 private:
  std::size_t maxFrame_;
  std::size_t head_ = 0;              // start of the unread bytes
  std::size_t buffered_ = 0;          // unread bytes from head_ on
  std::vector<std::uint8_t> buffer_;  // MaxRcv + 2 bytes
  bool aborted_ = false;
};

}  // namespace service
