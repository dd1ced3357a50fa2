#include "server.h"

#include "addrut_request.h"
#include "platform/last_error.h"
#include "service_messages.h"
#include "trace.h"

namespace service {

bool CServer::RegisterClass() {
  std::uint16_t atom = platform::RegisterWindowClass(kServerWindowClass);
  LogMsg("-->CServer::RegisterClass: a=%.08X, erc=%.08X", static_cast<unsigned>(atom),
         platform::GetLastError());
  return atom != 0;
}

platform::HWND CServer::Create(platform::HWND mainWnd, platform::AsyncSocket sock,
                               const ConnectionLimits& limits) {
  platform::HWND hWnd = platform::CreateWindow<CServWnd>(kServerWindowClass, "", mainWnd);
  auto* window = static_cast<CServWnd*>(platform::WindowFromHandle(hWnd));
  if (!window) {
    // Nothing would own the socket: it closes here.
    LogMsg("-->CServer: no se pudo crear la ventana, erc=%.08X; se cierra hSock=%.08X",
           platform::GetLastError(), static_cast<unsigned>(sock.Handle()));
    sock.ShutdownSend();
    sock.Close();
    return 0;
  }
  auto server = std::make_unique<CServer>(hWnd, mainWnd, limits);
  CServer& s = *server;
  window->Adopt(std::move(server));
  if (s.sock_.OpenAsServ(hWnd, std::move(sock), WM_SOCKEVENT)) {
    platform::DestroyWindow(hWnd);  // a connection without events would never end
    return 0;
  }
  return hWnd;
}

CServer::CServer(platform::HWND hWnd, platform::HWND mainWnd, const ConnectionLimits& limits)
    : hWnd_(hWnd),
      sock_(limits.MaxFrame),
      hParent_(mainWnd),
      session_(limits.Session),
      blobTickMs_(limits.BlobTickMs),
      showBusy_(limits.ShowBusy) {
  LogMsg("-->CServer:constructor. this=%.08X", TraceId(this));
  sock_.SetMaxPendingOutput(limits.MaxPendingOutput);
  sock_.SetNoDelay(limits.NoDelay);
}

CServer::~CServer() {
  LogMsg("-->CServer:destructor. this=%.08X", TraceId(this));
  command_.reset();
  retired_.clear();
  // sock_ closes as a member, after the command that uses it.
}

void CServer::DeleteCommand() {
  if (!command_) return;
  command_->End();  // the capture stops now, before a next command takes the reader
  if (commandCalls_ > 0)
    retired_.push_back(std::move(command_));
  else
    command_.reset();
}

void CServer::Stop() {
  stopped_ = true;
  CancelTransfer();
  if (command_) command_->End();
  sock_.Close();
}

int CServer::XmtFrame(std::span<const std::uint8_t> payload) {
  return sock_.XmtFrame(payload);
}

void CServer::OnSockEvent(platform::WPARAM wParam, platform::LPARAM lParam) {
  if (stopped_ || static_cast<platform::SOCKET>(wParam) != sock_.Handle()) return;
  if (EventDuringTransfer(lParam)) return;
  InUseScope scope(depth_);
  switch (platform::SelectEvent(lParam)) {
    case platform::FD_CLOSE:
      // Requests that arrived whole before the end are still answered.
      peerClosed_ = true;
      ReceiveLoop(sock_.NextFrame());
      EndWhenSent();
      break;
    case platform::FD_WRITE:
      sock_.OnWritable();
      if (peerClosed_) EndWhenSent();
      break;
    default:
      ReceiveLoop(sock_.Rcv());
      break;
  }
}

void CServer::ReceiveLoop(std::optional<std::vector<std::uint8_t>> frame) {
  while (frame && !stopped_) {
    // The replies to a run of "07" requests (a client loading thousands of records) leave
    // together at the run's end, not one send each. "07" runs no nested loop, and every other
    // request finds the replies before it sent.
    if (frame->size() >= 2 && RequestCode(*frame) == kReqAddRut) {
      sock_.HoldOutput();
    } else {
      sock_.ReleaseOutput();
    }
    DoCommand(*frame);
    if (stopped_) break;
    frame = sock_.NextFrame();
  }
  sock_.ReleaseOutput();
}

void CServer::EndWhenSent() {
  if (stopped_ || sock_.Aborted()) return;
  if (sock_.PendingOutput() == 0 || !sock_.IsOpen()) {
    stopped_ = true;
    platform::PostMessage(hWnd_, platform::WM_CLOSE, 0, 0);
  }
}

platform::LRESULT CServWnd::WndProc(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam) {
  switch (msg) {
    case WM_SOCKEVENT:
      if (server_) server_->OnSockEvent(wParam, lParam);
      return 0;
    case WM_SOCKCLOSED:
      return 0;
    case WM_FPNOTIFY:
      return server_ ? server_->OnFPNotify(wParam, lParam) : 0;
    case platform::WM_DESTROY:
      SetUserData(0);
      if (server_) {
        // A handler of this connection still on the stack keeps it until the window object
        // goes, after that handler has returned.
        if (server_->InUse())
          server_->Stop();
        else
          server_.reset();
      }
      return 0;
    default:
      break;
  }
  return CWindow::WndProc(msg, wParam, lParam);
}

void CServWnd::Adopt(std::unique_ptr<CServer> server) {
  server_ = std::move(server);
  SetUserData(reinterpret_cast<std::intptr_t>(server_.get()));
}

}  // namespace service
