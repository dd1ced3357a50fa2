#pragma once
// One client connection: its hidden connection window (a child of the main window), which owns
// the CServer, which owns the connection's socket and its current command.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "command.h"
#include "platform/socket.h"
#include "platform/window.h"
#include "sock_sensor.h"

class CDlgBlob;

namespace service {

class CSessionHost;

inline constexpr const char* kServerWindowClass = "DedalSvc-Serv";

// Session request codes.
inline constexpr int kReqCheck = 10;
inline constexpr int kReqLogin = 11;
inline constexpr int kReqLogout = 12;
inline constexpr int kReqBeep = 14;
inline constexpr int kReqUpdInfo = 18;

struct ConnectionLimits {
  std::size_t MaxFrame;          // largest request payload
  std::size_t MaxPendingOutput;  // unsent reply bytes before the connection is given up
  // ---- large transfer and sending ----
  bool NoDelay = true;                           // TCP_NODELAY on the accepted socket
  unsigned BlobTickMs = 1000;                    // the large-transfer dialog's timer period
  std::function<void(bool busy)> ShowBusy = {};  // the icon's busy picture during a transfer
  CSessionHost* Session = nullptr;  // the program's state; null: session requests are refused
};

class CServer final : public CCommandLink {
 public:
  // Registers the connection window class; true on success. Traces the atom and last error.
  static bool RegisterClass();

  // Makes the connection window (child of mainWnd) and its CServer, which takes `sock` and
  // asks for its events. Result: the connection window, or 0 when the window could not be made
  // or the events not asked for; the socket is closed then.
  static platform::HWND Create(platform::HWND mainWnd, platform::AsyncSocket sock,
                               const ConnectionLimits& limits);

  CServer(platform::HWND hWnd, platform::HWND mainWnd, const ConnectionLimits& limits);
  ~CServer();  // deletes the command, then closes the socket
  CServer(const CServer&) = delete;
  CServer& operator=(const CServer&) = delete;

  // WM_SOCKEVENT: read (cut and dispatch frames), write (send queued replies) or close (dispatch
  // the complete frames still buffered, then end once the replies have left).
  void OnSockEvent(platform::WPARAM wParam, platform::LPARAM lParam);
  // WM_FPNOTIFY: a reader notification for this connection's command; the result is 0.
  platform::LRESULT OnFPNotify(platform::WPARAM code, platform::LPARAM data);
  // One complete request frame's payload.
  void DoCommand(std::span<const std::uint8_t> payload);

  // The current command: at most one. A new one is made only after the previous one has been
  // deleted (its end stops the capture it started), and a command whose handler is still on
  // the stack (a sample handled inside a nested loop) is ended at once but deleted only once
  // that handler has returned.
  CCommand* Command() const { return command_.get(); }
  void DeleteCommand();
  // Deletes the current command, then makes T(*this, connection window, args...) the current
  // command.
  template <class T, class... Args>
  T& NewCommand(Args&&... args) {
    DeleteCommand();
    auto command = std::make_unique<T>(*this, hWnd_, std::forward<Args>(args)...);
    T& made = *command;
    command_ = std::move(command);
    return made;
  }

  // Replies of the connection's commands.
  int XmtFrame(std::span<const std::uint8_t> payload) override;

  CSockSensor& Sock() { return sock_; }
  platform::HWND Window() const { return hWnd_; }
  platform::HWND MainWindow() const { return hParent_; }

  // True while one of this connection's handlers runs (the window then keeps the CServer until
  // the handler has returned, even when the window is destroyed inside it).
  bool InUse() const { return depth_ > 0; }
  // The window is gone: no more frames are dispatched; the socket closes.
  void Stop();

  // ---- large transfer (server_blob.cpp) ----
  // Sends one large reply: shows the busy icon, wraps the payload in a frame and runs the
  // large-transfer dialog on this connection, then shows the normal icon again. Result: 0 the
  // frame has left; 1 cancelled (by the person, the peer's close, the connection's end or a
  // quit), or refused without sending anything (a transfer already runs on this connection, the
  // connection is closed, or the payload does not fit a frame); 4 timed out. A transfer that
  // ran and did not end with 0 gives the connection up (a partial frame would misframe every
  // later reply). Reader notifications that arrive meanwhile are held and handed on afterwards.
  // REQUIRES: called from a window procedure (a handler of this program), as commands are.
  int XmtBlob(std::span<const std::uint8_t> payload) override;
  bool InTransfer() const { return blob_ != nullptr; }
  std::size_t HeldNotices() const { return held_.size(); }

 private:
  void ReceiveLoop(std::optional<std::vector<std::uint8_t>> frame);
  void EndWhenSent();
  // Request handlers of the dispatcher.
  void DoReqVerify(std::span<const std::uint8_t> payload);
  void DoReqRegister(std::span<const std::uint8_t> payload);
  void DoReqAutentica(std::span<const std::uint8_t> payload);
  void DoReqAddRut(std::span<const std::uint8_t> payload);  // addrut_request.cpp
  // Processing requests (proc_requests.cpp).
  void DoRerqProc(std::span<const std::uint8_t> payload);
  void DoReqConvertPatron(std::span<const std::uint8_t> payload);
  void ReqQuit();
  // Session requests (session_requests.cpp). A request whose fields run past the zero byte
  // after its payload is refused with "04Error -101" and changes nothing.
  void DoReqCheck(std::span<const std::uint8_t> payload);
  void DoReqLogin(std::span<const std::uint8_t> payload);
  void DoReqLogout(std::span<const std::uint8_t> payload);
  void DoReqBeep(std::span<const std::uint8_t> payload);
  void DoReqUpdInfo(std::span<const std::uint8_t> payload);
  // Whether the program's state is there; without it the request is traced and not answered.
  bool HasSession(int k);
  // Nobody logged in: idServ, Pais and InstSensor empty, NroSesion 0, the empty RutOper.
  void LogoutReset();
  void NotHandled(int k);
  void Refuse(int k, int erc, const char* reason);

  // Marks the command as in use while one of its handlers runs.
  class CommandScope {
   public:
    explicit CommandScope(CServer& server) : server_(server) { ++server_.commandCalls_; }
    ~CommandScope() {
      if (--server_.commandCalls_ == 0) server_.retired_.clear();
    }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

   private:
    CServer& server_;
  };

  // Marks the CServer as in use for the span of one handler.
  class InUseScope {
   public:
    explicit InUseScope(int& depth) : depth_(depth) { ++depth_; }
    ~InUseScope() { --depth_; }
    InUseScope(const InUseScope&) = delete;
    InUseScope& operator=(const InUseScope&) = delete;

   private:
    int& depth_;
  };

  platform::HWND hWnd_;
  CSockSensor sock_;
  std::unique_ptr<CCommand> command_;
  std::vector<std::unique_ptr<CCommand>> retired_;  // ended, deleted when no handler runs
  int commandCalls_ = 0;                            // command handlers on the stack
  platform::HWND hParent_;
  CSessionHost* session_;
  int depth_ = 0;
  bool stopped_ = false;
  bool peerClosed_ = false;

  // ---- large transfer (server_blob.cpp) ----
  // WM_FPNOTIFY's code (no reader's) with which the connection asks itself to hand on what it
  // held.
  static constexpr platform::WPARAM kReplayHeldNotices = 0x8000;
  struct HeldNotice {
    platform::WPARAM code;
    std::unique_ptr<CSampleRecord, void (*)(void*)> sample;  // code 0 only
  };
  // A reader notification that must wait for the transfer (and for those held before it):
  // true when it was taken.
  bool HoldNotice(platform::WPARAM code, platform::LPARAM data);
  // Hands the held notifications to the command, oldest first, until none is left or a
  // transfer starts.
  void ReplayHeld();
  void ReleaseHeld();
  // The connection ends: a running transfer is cancelled before the socket closes.
  void CancelTransfer();
  // Read and write events that reach the connection window while a transfer holds the socket
  // were posted before it took it; they are handled once the socket is given back. True when
  // the event was taken here.
  bool EventDuringTransfer(platform::LPARAM lParam);
  unsigned blobTickMs_;
  std::function<void(bool busy)> showBusy_;
  CDlgBlob* blob_ = nullptr;
  std::deque<HeldNotice> held_;
  bool replaying_ = false;
};

// The connection window: routes its messages to the CServer it owns.
class CServWnd : public platform::CWindow {
 public:
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam,
                            platform::LPARAM lParam) override;
  void Adopt(std::unique_ptr<CServer> server);
  CServer* Server() const { return server_.get(); }

 private:
  std::unique_ptr<CServer> server_;
};

}  // namespace service
