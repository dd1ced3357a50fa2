// CSocket's common part and its server side: the accepted socket with its output queue.

#include "csocket.h"

#include <algorithm>
#include <cassert>

#include "platform/last_error.h"
#include "platform/window.h"
#include "socket_messages.h"
#include "trace.h"

namespace net {

CSocket::CSocket() {
  LogMsg("-->CSocket::constructor: hSock=%.08X, hWnd=%.08X, this=%.08X", 0xFFFFFFFFu, 0u,
         TraceId(this));
}

CSocket::~CSocket() {
  Close();
  LogMsg("CSocket::destructor. this=%.08X", TraceId(this));
}

bool CSocket::OpenAsServ(platform::HWND hWnd, platform::AsyncSocket sock, platform::UINT msg) {
  hWnd_ = hWnd;
  msg_ = msg;
  sock_ = std::move(sock);
  fClient_ = false;
  LogMsg("-->CSocket::OpenAsServ, hSock=%.08X, hWnd=%.08X", static_cast<unsigned>(Handle()), hWnd_);
  // Short replies and notifications leave at once instead of waiting for the peer's ack.
  if (noDelay_ && sock_.SetNoDelay(true) != 0)
    LogMsg("-->CSocket::OpenAsServ: TCP_NODELAY, erc=%d",
           static_cast<int>(platform::GetLastError()));
  int erc =
      sock_.AsyncSelect(hWnd_, msg_, platform::FD_READ | platform::FD_WRITE | platform::FD_CLOSE);
  if (erc != 0) {
    LogMsg("-->WSAAsyncSelect: erc=%d", static_cast<int>(platform::GetLastError()));
    // The result is true for failure, as OpenAsServ's contract says; the socket stays in sock_ and
    // is closed with this object.
    return true;
  }
  return false;
}

int CSocket::Rcv(std::span<std::uint8_t> buffer) {
  assert(!buffer.empty());
  int k = sock_.Recv(buffer);
  if (k > 0) return k;
  if (k == 0) {
    // A zero-byte read is the peer's end of stream; the window learns of it from WM_SOCKCLOSED
    // carrying this handle.
    platform::PostMessage(hWnd_, WM_SOCKCLOSED, static_cast<platform::WPARAM>(Handle()), 0);
    LogMsg("CSocket::Rcv, recv=0 !!!");
    return 0;
  }
  int err = static_cast<int>(platform::GetLastError());
  LogMsg("CSocket::Rcv, k=%d, WSAGetLastError=%d", k, err);
  // The error is negated so callers can tell it from a count; a would-block of 10035 returns
  // -10035.
  return -err;
}

int CSocket::SendFront(std::size_t maxBytes) {
  std::size_t n = std::min(maxBytes, PendingOutput());
  if (n == 0) return 0;
  int sent = sock_.Send(std::span(out_).subspan(outHead_, n));
  if (sent <= 0) {
    // A send that takes nothing is reported as a reset connection, so callers always see
    // SOCKET_ERROR with a last error set.
    if (sent == 0) platform::SetLastError(platform::WSAECONNRESET);
    return platform::SOCKET_ERROR;
  }
  outHead_ += static_cast<std::size_t>(sent);
  bytesSent_ += static_cast<std::size_t>(sent);
  // The consumed front is dropped when the queue empties or when more than half of it has been
  // sent. For example, with 100 bytes and outHead_ at 60, the 40 unsent bytes move to the front.
  if (outHead_ == out_.size()) {
    out_.clear();
    outHead_ = 0;
  } else if (outHead_ > out_.size() / 2) {
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(outHead_));
    outHead_ = 0;
  }
  return sent;
}

int CSocket::Flush() {
  while (PendingOutput() > 0) {
    if (SendFront(PendingOutput()) > 0) continue;
    std::uint32_t err = platform::GetLastError();
    // A would-block keeps the queue for the next FD_WRITE; any other error discards it.
    if (err == platform::WSAEWOULDBLOCK) break;  // FD_WRITE comes when it drains
    LogSysError("--> Error en CSocket::Xmt", err);
    out_.clear();
    outHead_ = 0;
    return platform::SOCKET_ERROR;
  }
  return 0;
}

int CSocket::SendQueued(std::size_t maxBytes) {
  if (!IsOpen()) {
    platform::SetLastError(platform::WSAENOTSOCK);
    return platform::SOCKET_ERROR;
  }
  return SendFront(maxBytes);
}

bool CSocket::Enqueue(std::span<const std::uint8_t> bytes) {
  // The check compares against the room left instead of adding, so pending plus new size cannot
  // wrap; the min keeps the room from going below zero.
  if (bytes.size() > maxPendingOutput_ - std::min(PendingOutput(), maxPendingOutput_)) {
    LogMsg("[CSocket.Xmt] salida pendiente %zu + %zu sobre el tope %zu", PendingOutput(),
           bytes.size(), maxPendingOutput_);
    // Overflow drops the whole queue, not just the new bytes, and then OnOutputOverflow runs.
    out_.clear();
    outHead_ = 0;
    platform::SetLastError(platform::WSAENOBUFS);
    OnOutputOverflow();
    return false;
  }
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return true;
}

int CSocket::Queue(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) {
    LogSysError("--> Error en CSocket::Xmt", platform::WSAENOTSOCK);
    return platform::SOCKET_ERROR;
  }
  if (!Enqueue(bytes)) return platform::SOCKET_ERROR;
  // The bytes are counted only once they are accepted, so a frame's end in BytesQueued is reached
  // by BytesSent exactly when the frame has left.
  bytesQueued_ += bytes.size();
  return static_cast<int>(bytes.size());
}

int CSocket::SelectEvents(platform::HWND hWnd, platform::UINT msg, long events) {
  return sock_.AsyncSelect(hWnd, msg, events);
}

int CSocket::RestoreEvents() {
  int erc =
      sock_.AsyncSelect(hWnd_, msg_, platform::FD_READ | platform::FD_WRITE | platform::FD_CLOSE);
  // Once events are back with the socket's own window, whatever was queued behind the transfer
  // frame is sent now rather than waiting for a write event.
  if (erc == 0) Flush();
  return erc;
}

int CSocket::Xmt(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) {
    LogSysError("--> Error en CSocket::Xmt", platform::WSAENOTSOCK);
    return platform::SOCKET_ERROR;
  }
  if (fClient_) return XmtClient(bytes);
  std::size_t sent = 0;
  // held_ makes the bytes queue even when nothing waits, so HoldOutput batches replies.
  if (PendingOutput() == 0 && !held_) {
    // Nothing waits ahead of these bytes: they go now, as far as the peer takes them.
    while (sent < bytes.size()) {
      int n = sock_.Send(bytes.subspan(sent));
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        bytesSent_ += static_cast<std::size_t>(n);
        continue;
      }
      std::uint32_t err = platform::GetLastError();
      if (n < 0 && err == platform::WSAEWOULDBLOCK) break;  // FD_WRITE comes when it drains
      LogSysError("--> Error en CSocket::Xmt", err);
      // On a failed direct send, the bytes already sent still count as queued, so bytesQueued_
      // stays in step with bytesSent_.
      bytesQueued_ += sent;
      return n < 0 ? n : platform::SOCKET_ERROR;
    }
  }
  // Behind a would-block, or behind what waits already, the bytes wait in order for FD_WRITE.
  if (sent < bytes.size() && !Enqueue(bytes.subspan(sent))) {
    bytesQueued_ += sent;
    return platform::SOCKET_ERROR;
  }
  // The whole span is counted: both the part sent directly and the part queued.
  bytesQueued_ += bytes.size();
  return static_cast<int>(bytes.size());
}

void CSocket::OnWritable() {
  if (IsOpen()) Flush();
}

void CSocket::ReleaseOutput() {
  held_ = false;
  if (IsOpen() && PendingOutput() > 0) Flush();
}

void CSocket::OnOutputOverflow() {
  Close();
}

void CSocket::Close() {
  if (!IsOpen()) return;
  LogMsg("-->Csocket::Close, hSock=%.08X, hWnd=%.08X", static_cast<unsigned>(Handle()), hWnd_);
  // Selecting zero events stops the socket's messages before the final flush.
  sock_.AsyncSelect(0, 0, 0);
  if (PendingOutput() > 0) Flush();  // one try; a peer that does not read loses the rest
  out_.clear();
  outHead_ = 0;
  // Both sides end with the sending direction shut down: the peer sees the end of the stream
  // after the last byte sent.
  sock_.ShutdownSend();
  sock_.Close();
  // This notice is posted with wParam 0, unlike Rcv's end-of-stream notice, which carries the
  // handle.
  if (hWnd_) platform::PostMessage(hWnd_, WM_SOCKCLOSED, 0, 0);
}

}  // namespace net
