#pragma once
// The listening socket of the local command service.

#include <cstdint>

#include "platform/socket.h"
#include "platform/window.h"
#include "server.h"
#include "service_settings.h"

namespace service {

class CMainSock {
 public:
  CMainSock() = default;
  ~CMainSock();  // closes

  // A socket on every local IPv4 address at `port`, listening, whose accept events reach
  // `hWnd` as `msg`. False on success; true on failure, traced with the system's error text
  // (the socket stays here and closes with this object).
  bool Listen(platform::HWND hWnd, std::uint16_t port, platform::UINT msg);

  // One accept event: accepts the pending connection; a peer not on the allow-list is closed at
  // once with a trace line; any other gets its connection window and CServer (child windows of
  // `hWnd`). A failed accept is traced with a beep and the listener stays open.
  void OnAccept(platform::HWND hWnd, const ServiceSettings& settings);

  void Close();
  bool IsOpen() const { return sock_.Valid(); }
  std::uint16_t Port() const;  // the port actually bound, 0 when not listening

 private:
  platform::AsyncSocket sock_;
};

}  // namespace service
