#pragma once
// One client connection: its hidden connection window (a child of the main window), which owns
// the CServer, which owns the connection's socket and its current command.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "command.h"
#include "platform/socket.h"
#include "platform/window.h"
#include "sock_sensor.h"

namespace service {

inline constexpr const char* kServerWindowClass = "DedalSvc-Serv";

struct ConnectionLimits {
  std::size_t MaxFrame;          // largest request payload
  std::size_t MaxPendingOutput;  // unsent reply bytes before the connection is given up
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
  int XmtBlob(std::span<const std::uint8_t> payload) override;

  CSockSensor& Sock() { return sock_; }
  platform::HWND Window() const { return hWnd_; }
  platform::HWND MainWindow() const { return hParent_; }

  // True while one of this connection's handlers runs (the window then keeps the CServer until
  // the handler has returned, even when the window is destroyed inside it).
  bool InUse() const { return depth_ > 0; }
  // The window is gone: no more frames are dispatched; the socket closes.
  void Stop();

 private:
  void ReceiveLoop(std::optional<std::vector<std::uint8_t>> frame);
  void EndWhenSent();
  // Request handlers of the dispatcher.
  void DoReqVerify(std::span<const std::uint8_t> payload);
  void DoReqRegister(std::span<const std::uint8_t> payload);
  void DoReqAutentica(std::span<const std::uint8_t> payload);
  void ReqQuit();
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
  int depth_ = 0;
  bool stopped_ = false;
  bool peerClosed_ = false;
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
