#pragma once
// CBlobChannel: what the large-transfer dialog needs of a client connection. The connection
// sends every byte through one output queue, in the order its replies are made; a large transfer
// puts its frame into that queue and then drives the sending itself, chunk by chunk, with the
// socket's readiness events handed to the dialog's window for the duration.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/messages.h"

class CBlobChannel {
 public:
  virtual ~CBlobChannel() = default;

  // False once the connection's socket is closed; nothing else may be called then.
  virtual bool IsOpen() const = 0;
  // The window that receives the socket's events outside a transfer (the connection window).
  virtual platform::HWND EventWindow() const = 0;

  // Appends the bytes to the output queue, behind whatever waits there, without sending
  // anything now. Result: the byte count, or SOCKET_ERROR when the queue cannot take them (the
  // connection is given up then).
  virtual int Queue(std::span<const std::uint8_t> bytes) = 0;
  // Bytes made into replies (sent or queued) and bytes sent, since the connection opened. Both
  // only grow; the bytes queued up to a moment have all left once BytesSent() reaches the
  // BytesQueued() of that moment.
  virtual std::uint64_t BytesQueued() const = 0;
  virtual std::uint64_t BytesSent() const = 0;
  // Sends at most `maxBytes` from the front of the queue. Result: the count sent (0 when the
  // queue is empty), or SOCKET_ERROR with the last error set: WSAEWOULDBLOCK when the peer takes
  // nothing now (a write event follows once it can), anything else a failed send. Nothing is
  // traced.
  virtual int SendQueued(std::size_t maxBytes) = 0;

  // The socket's write and close events go to `hWnd` as `msg`. 0 or SOCKET_ERROR.
  virtual int SelectTransferEvents(platform::HWND hWnd, platform::UINT msg) = 0;
  // The socket's read, write and close events go back to EventWindow(); what waits in the queue
  // is sent on at once as far as the peer takes it, the rest on the next write event.
  // 0 or SOCKET_ERROR.
  virtual int RestoreEvents() = 0;
};
