#pragma once
// CSocket: a non-blocking TCP socket whose readiness arrives as window messages. The server side
// takes an accepted connection and keeps what the peer has not taken yet in an output queue; the
// client side connects to a server, and its sends wait until the peer takes every byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/messages.h"
#include "platform/socket.h"

namespace net {

class CSocket {
 public:
  CSocket();
  virtual ~CSocket();  // closes the socket
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  // ---- server side ----
  // Takes an accepted socket: remembers the window and message, turns TCP_NODELAY on (unless
  // SetNoDelay(false) came first; a failure is only traced), asks for read, write and close
  // events. True on FAILURE (the socket is kept and closed with this object).
  bool OpenAsServ(platform::HWND hWnd, platform::AsyncSocket sock, platform::UINT msg);
  // Whether OpenAsServ turns TCP_NODELAY on (the default) or leaves the system's coalescing.
  void SetNoDelay(bool on) { noDelay_ = on; }

  // ---- client side ----
  // Closes what is open, then connects a new socket to address:port (host order) with
  // TCP_NODELAY on. With WM_SOCKCONNECT only FD_CONNECT is asked for: the window gets `msg` with
  // the connection's result in the error word. With any other message the socket is selected
  // for reading at once (SelectRead). 0, or the Winsock error code.
  int OpenAsClie(platform::HWND hWnd, std::uint32_t address, std::uint16_t port,
                 platform::UINT msg);
  // The socket's read and close events (FD_READ | FD_CLOSE) to `msg` of `hWnd`. 0, or the
  // Winsock error code.
  int SelectRead(platform::HWND hWnd, platform::UINT msg);
  // Bytes that a Rcv can take now, or SOCKET_ERROR.
  int Available() const;
  bool IsClient() const { return fClient_; }

  // Bytes read (> 0), 0 at the end of the stream (WM_SOCKCLOSED is posted to the window), or
  // minus the socket error (-10035 when nothing is there). REQUIRES: !buffer.empty().
  int Rcv(std::span<std::uint8_t> buffer);

  // Server side: sends the bytes, or queues what the peer cannot take now; queued bytes leave in
  // order on write-ready events (OnWritable). Result: the byte count when sent or queued;
  // SOCKET_ERROR when the send failed (traced) or when the unsent bytes would pass
  // MaxPendingOutput (OnOutputOverflow runs: the connection is given up).
  // Client side: sends until every byte is gone, waiting for the peer whenever it takes nothing
  // (kClientSendWaitMs at most each time). The byte count, or the failing send's result (traced;
  // a peer that takes nothing for that long fails with WSAETIMEDOUT).
  int Xmt(std::span<const std::uint8_t> bytes);
  static constexpr int kClientSendWaitMs = 10000;
  // Sends queued bytes until the queue is empty or the peer stops taking them.
  void OnWritable();
  // Server side: from HoldOutput on, Xmt queues without sending (same cap and result), so that
  // the replies to a run of requests leave together; ReleaseOutput ends that and sends what is
  // queued (a failure is traced as by Xmt). Write-ready events still send the queue meanwhile.
  void HoldOutput() { held_ = true; }
  void ReleaseOutput();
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
  int XmtClient(std::span<const std::uint8_t> bytes);
  int Flush();  // sends the queue: 0, or SOCKET_ERROR on a failure other than would-block (traced)
  int SendFront(std::size_t maxBytes);                // as SendQueued
  bool Enqueue(std::span<const std::uint8_t> bytes);  // false past the cap (OnOutputOverflow ran)

  platform::UINT msg_ = 0;
  bool fClient_ = false;  // made by OpenAsClie
  platform::AsyncSocket sock_;
  platform::HWND hWnd_ = 0;
  std::vector<std::uint8_t> out_;  // unsent bytes from outHead_ on
  std::size_t outHead_ = 0;
  std::size_t maxPendingOutput_ = SIZE_MAX;
  std::uint64_t bytesQueued_ = 0;
  std::uint64_t bytesSent_ = 0;
  bool noDelay_ = true;
  bool held_ = false;  // HoldOutput
};

}  // namespace net
