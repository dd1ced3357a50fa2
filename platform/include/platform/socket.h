#pragma once
// Non-blocking TCP sockets that report readiness as window messages, in the manner of
// WSAAsyncSelect: after AsyncSelect(hWnd, msg, events) the window receives `msg` with
// wParam = the socket handle and lParam = MakeSelectReply(event, error).
//
// Re-enabling follows Winsock: FD_READ comes again only after Recv was called, FD_ACCEPT only
// after Accept, FD_WRITE once after connecting or accepting and then only after a Send failed
// with WSAEWOULDBLOCK; FD_CLOSE comes once, when the peer has closed or reset the connection and
// no unread data is left before the end. Errors are Winsock numbers (see socket_errors.h),
// readable with GetLastError after a call that returned SOCKET_ERROR.

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/messages.h"
#include "platform/socket_errors.h"

namespace platform {

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_OOB = 0x04;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;

constexpr LPARAM MakeSelectReply(long event, std::uint32_t error) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(error) << 16) |
                             (static_cast<std::uint32_t>(event) & 0xFFFF));
}
constexpr long SelectEvent(LPARAM lParam) {
  return static_cast<long>(lParam & 0xFFFF);
}
constexpr std::uint32_t SelectError(LPARAM lParam) {
  return static_cast<std::uint32_t>((static_cast<std::uintptr_t>(lParam) >> 16) & 0xFFFF);
}

// An IPv4 address and port in host order.
struct Endpoint {
  std::uint32_t address = 0;  // host order, 0 = any
  std::uint16_t port = 0;
  std::string ToString() const;     // "a.b.c.d:port"
  std::string AddressText() const;  // "a.b.c.d"
};

class AsyncSocket {
 public:
  AsyncSocket();   // no socket yet (Valid() is false)
  ~AsyncSocket();  // closes
  AsyncSocket(AsyncSocket&&) noexcept;
  AsyncSocket& operator=(AsyncSocket&&) noexcept;
  AsyncSocket(const AsyncSocket&) = delete;
  AsyncSocket& operator=(const AsyncSocket&) = delete;

  // A new non-blocking IPv4 stream socket; false on failure (last error set).
  bool Create();
  bool Valid() const;
  SOCKET Handle() const;

  // Each returns 0 on success or SOCKET_ERROR with the last error set.
  int Bind(const Endpoint& local);  // SO_REUSEADDR is set, as servers on Linux need
  int Listen(int backlog);
  // Starts a connection; normally SOCKET_ERROR with WSAEWOULDBLOCK, then FD_CONNECT reports it.
  int Connect(const Endpoint& remote);
  // Accepts one pending connection into a new socket (non-blocking, not selected); the result
  // is invalid with the last error set when there is none.
  AsyncSocket Accept(Endpoint* peer = nullptr);
  // Bytes sent or received (0 from Recv means the peer has closed), or SOCKET_ERROR.
  int Send(std::span<const std::uint8_t> bytes);
  int Recv(std::span<std::uint8_t> buffer);
  int ShutdownSend();
  // Bytes that Recv can take now (FIONREAD), or SOCKET_ERROR.
  int Available() const;
  // Waits until a Send can take bytes again, at most timeoutMs: 1 when it can, 0 when the time
  // ran out, SOCKET_ERROR on a failure. Blocks the thread: for a sender that must not return
  // before every byte has gone.
  int WaitWritable(int timeoutMs) const;
  // Closes the socket; no message is posted for it afterwards. Safe to call twice.
  void Close();

  // Chooses the window and message for the events in `events` (0 stops all notices). As with
  // Winsock, a new selection re-enables the read notice: data that waits unread is reported
  // again (to the new window), even when an earlier notice went elsewhere or was not selected.
  int AsyncSelect(HWND hWnd, UINT msg, long events);

  // TCP_NODELAY on or off: small sends leave at once instead of waiting to be coalesced.
  // 0 or SOCKET_ERROR.
  int SetNoDelay(bool on);

  std::optional<Endpoint> LocalEndpoint() const;
  std::optional<Endpoint> PeerEndpoint() const;

 private:
  struct State;  // lives on the heap so that moving the socket keeps notifier callbacks valid
  std::unique_ptr<State> state_;
};

// Name and service resolution. A dotted address is taken as it is.
std::optional<std::uint32_t> ResolveHostV4(const std::string& name);      // host order
std::optional<std::uint16_t> ResolveTcpService(const std::string& name);  // host order
// The first IPv4 address of this machine's host name, dotted, or empty when there is none.
std::string FirstHostAddress();

}  // namespace platform
