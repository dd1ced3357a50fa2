#include "main_sock.h"

#include "platform/last_error.h"
#include "trace.h"

namespace service {
namespace {
// Linux drops the handshakes of a burst of clients beyond a short backlog even when every
// connection is accepted at once, and each dropped one waits a second or more to retry; a
// backlog of 5 (the old Winsock maximum) stalls a burst of a few dozen clients for seconds.
constexpr int kBacklog = 128;
}  // namespace

CMainSock::~CMainSock() {
  Close();
}

bool CMainSock::Listen(platform::HWND hWnd, std::uint16_t port, platform::UINT msg) {
  if (!sock_.Create()) {
    LogSysError("error en CMainSock::socket", platform::GetLastError());
    return true;
  }
  if (sock_.Bind({0, port}) != 0) {
    LogSysError("error en CMainSock::bind", platform::GetLastError());
    return true;
  }
  if (sock_.Listen(kBacklog) != 0) {
    LogSysError("error en CMainSock::listen", platform::GetLastError());
    return true;
  }
  int erc = sock_.AsyncSelect(hWnd, msg, platform::FD_ACCEPT);
  LogMsg("-->CMainSock, erc de WSAAsyncSelect: %d", erc);
  return false;
}

void CMainSock::OnAccept(platform::HWND hWnd, const ServiceSettings& settings) {
  LogMsg("-->CMainSock::Accept");
  platform::Endpoint peer;
  platform::AsyncSocket client = sock_.Accept(&peer);
  if (!client.Valid()) {
    SockError("accept");
    return;
  }
  if (!settings.AllowPeers.Allows(peer.address)) {
    LogMsg("-->CMainSock::Accept: %s no esta en AllowPeers, conexion cerrada",
           peer.ToString().c_str());
    client.Close();
    return;
  }
  CServer::Create(hWnd, std::move(client),
                  {.MaxFrame = settings.MaxFrame,
                   .MaxPendingOutput = settings.MaxPendingOutput,
                   .NoDelay = settings.NoDelay,
                   .BlobTickMs = settings.BlobTickMs,
                   .ShowBusy = settings.ShowBusy,
                   .Session = settings.Session});
}

void CMainSock::Close() {
  // Closing a listening socket cannot fail on this platform.
  sock_.Close();
}

std::uint16_t CMainSock::Port() const {
  auto local = sock_.LocalEndpoint();
  return local ? local->port : 0;
}

}  // namespace service
