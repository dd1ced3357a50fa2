#pragma once
// A connection's socket: CSocket wraps a non-blocking socket whose readiness arrives as window
// messages and keeps what the peer has not taken yet in an output queue; CSockSensor adds the
// receive buffer from which request frames are cut.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "blob_channel.h"
#include "platform/messages.h"
#include "platform/socket.h"

namespace service {

class CSocket {
 public:
  CSocket();
  virtual ~CSocket();  // closes the socket
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  // Takes an accepted socket: remembers the window and message, turns TCP_NODELAY on (unless
  // SetNoDelay(false) came first; a failure is only traced), asks for read, write and close
  // events. True on FAILURE (the socket is kept and closed with this object).
  bool OpenAsServ(platform::HWND hWnd, platform::AsyncSocket sock, platform::UINT msg);
  // Whether OpenAsServ turns TCP_NODELAY on (the default) or leaves the system's coalescing.
  void SetNoDelay(bool on) { noDelay_ = on; }

  // Bytes read (> 0), 0 at the end of the stream (WM_SOCKCLOSED is posted to the window), or
  // minus the socket error (-10035 when nothing is there). REQUIRES: !buffer.empty().
  int Rcv(std::span<std::uint8_t> buffer);

  // Sends the bytes, or queues what the peer cannot take now; queued bytes leave in order on
  // write-ready events (OnWritable). Result: the byte count when sent or queued; SOCKET_ERROR
  // when the send failed (traced) or when the unsent bytes would pass MaxPendingOutput
  // (OnOutputOverflow runs: the connection is given up).
  int Xmt(std::span<const std::uint8_t> bytes);
  // Sends queued bytes until the queue is empty or the peer stops taking them.
  void OnWritable();
  std::size_t PendingOutput() const { return out_.size() - outHead_; }
  void SetMaxPendingOutput(std::size_t n) { maxPendingOutput_ = n; }

  // The output queue driven from outside (the large transfer):
  // Appends to the queue without sending; the same cap and result as Xmt.
  int Queue(std::span<const std::uint8_t> bytes);
  // Sends at most maxBytes from the front of the queue: the count sent (0 when empty), or
  // SOCKET_ERROR with the last error (WSAEWOULDBLOCK: FD_WRITE follows). Not traced; the queue
  // is kept on a failure.
  int SendQueued(std::size_t maxBytes);
  // Bytes accepted by Xmt and Queue, and bytes sent, since the socket was made; both only grow.
  std::uint64_t BytesQueued() const { return bytesQueued_; }
  std::uint64_t BytesSent() const { return bytesSent_; }
  // The socket's events to another window for a while; RestoreEvents gives read, write and close
  // back to the socket's own window and sends on what is queued. 0 or SOCKET_ERROR.
  int SelectEvents(platform::HWND hWnd, platform::UINT msg, long events);
  int RestoreEvents();

  // Stops the events, tries once to send what is queued, shuts the sending side down and
  // closes; posts WM_SOCKCLOSED (0, 0) to the window. Nothing when already closed.
  void Close();
  bool IsOpen() const { return sock_.Valid(); }
  platform::SOCKET Handle() const { return sock_.Handle(); }
  platform::HWND Window() const { return hWnd_; }
  std::optional<platform::Endpoint> Peer() const { return sock_.PeerEndpoint(); }

 protected:
  // The queue would pass its cap. The base closes the socket.
  virtual void OnOutputOverflow();

 private:
  int Flush();  // sends the queue: 0, or SOCKET_ERROR on a failure other than would-block (traced)
  int SendFront(std::size_t maxBytes);                // as SendQueued
  bool Enqueue(std::span<const std::uint8_t> bytes);  // false past the cap (OnOutputOverflow ran)

  platform::UINT msg_ = 0;
  bool fClient_ = false;  // accepted sockets only here
  platform::AsyncSocket sock_;
  platform::HWND hWnd_ = 0;
  std::vector<std::uint8_t> out_;  // unsent bytes from outHead_ on
  std::size_t outHead_ = 0;
  std::size_t maxPendingOutput_ = SIZE_MAX;
  std::uint64_t bytesQueued_ = 0;
  std::uint64_t bytesSent_ = 0;
  bool noDelay_ = true;
};

// An accepted client connection with its receive buffer. It is also what a large transfer on the
// connection writes to.
class CSockSensor : public CSocket, public CBlobChannel {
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
