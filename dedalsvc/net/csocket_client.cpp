// The client side of CSocket: connecting to a server, reading, and sends that wait for the peer.

#include "csocket.h"
#include "platform/last_error.h"
#include "socket_messages.h"
#include "trace.h"

namespace net {

int CSocket::OpenAsClie(platform::HWND hWnd, std::uint32_t address, std::uint16_t port,
                        platform::UINT msg) {
  Close();
  hWnd_ = hWnd;
  msg_ = msg;
  fClient_ = true;
  out_.clear();
  outHead_ = 0;
  bool created = sock_.Create();
  LogMsg("-->CSocket::OpenAsClie, hSock=%.08X, hWnd=%.08X", static_cast<unsigned>(Handle()), hWnd_);
  if (!created) return static_cast<int>(platform::GetLastError());
  if (msg == WM_SOCKCONNECT) {
    if (sock_.AsyncSelect(hWnd_, msg_, platform::FD_CONNECT) != 0) {
      int erc = static_cast<int>(platform::GetLastError());
      LogMsg("-->WSAAsyncSelect FD_CONNECT: erc=%d", erc);
      return erc;
    }
    LogMsg("-->FD_CONNECT ok");
  }
  if (sock_.Connect(platform::Endpoint{address, port}) != 0) {
    int erc = static_cast<int>(platform::GetLastError());
    if (erc != static_cast<int>(platform::WSAEWOULDBLOCK)) {
      LogMsg("-->CSocket.OpenAsClie: erc connect=%d", erc);
      return erc;
    }
  }
  sock_.SetNoDelay(true);
  if (msg == WM_SOCKCONNECT) return 0;
  return SelectRead(hWnd_, msg_);
}

int CSocket::SelectRead(platform::HWND hWnd, platform::UINT msg) {
  hWnd_ = hWnd;
  msg_ = msg;
  if (sock_.AsyncSelect(hWnd_, msg_, platform::FD_READ | platform::FD_CLOSE) != 0) {
    int erc = static_cast<int>(platform::GetLastError());
    LogMsg("-->WSAAsyncSelect: erc=%d", erc);
    return erc;
  }
  return 0;
}

int CSocket::Available() const {
  return sock_.Available();
}

// A would-block send is repeated once the peer can take bytes again. The wait is a bounded poll
// of the socket rather than a retry loop, so that a peer that stops reading costs no CPU and
// cannot hold the program forever.
int CSocket::XmtClient(std::span<const std::uint8_t> bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    int n = sock_.Send(bytes.subspan(sent));
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      bytesSent_ += static_cast<std::size_t>(n);
      continue;
    }
    std::uint32_t err = platform::GetLastError();
    if (n < 0 && err == platform::WSAEWOULDBLOCK) {
      int ready = sock_.WaitWritable(kClientSendWaitMs);
      if (ready > 0) continue;
      if (ready == 0) platform::SetLastError(platform::WSAETIMEDOUT);
      err = platform::GetLastError();
    }
    LogSysError("--> Error en CSocket::Xmt", err);
    bytesQueued_ += sent;
    return n < 0 ? n : platform::SOCKET_ERROR;
  }
  bytesQueued_ += bytes.size();
  return static_cast<int>(bytes.size());
}

}  // namespace net
