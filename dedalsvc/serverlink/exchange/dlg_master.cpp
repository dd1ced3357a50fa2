/*
 * Runs one request and response with a server as a modal dialog. OnInitDialog posts WM_EXCHSTART.
 * OnStart then picks the proxy or the current server, starts the stopwatch and its timer, and
 * begins an asynchronous connect. OnConnect sends the message and switches the socket to reads.
 * OnRcvFromWeb feeds the HTTP reader and hands complete answers to OnResponse, which ends the
 * dialog accepted, failed or unanswered, or moves on to the next server. OnTimer shows the elapsed
 * time and, at the limit, retries another server or gives up. Messages are only acted on for the
 * socket currently open.
 */
#include "dlg_master.h"

#include <cstdio>
#include <span>

#include "dialog225.h"
#include "platform/last_error.h"
#include "platform/socket.h"
#include "platform/user_prompt.h"
#include "platform/window.h"
#include "socket_messages.h"
#include "trace.h"

namespace {

constexpr const char* kBoxCaption = "ZENTRAVA32";

// The exchange's socket as the source the HTTP reader takes bytes from.
class CSocketSource : public CByteSource {
 public:
  explicit CSocketSource(net::CSocket& sock) : sock_(sock) {}
  int Waiting() override { return sock_.Available(); }
  // A non-positive size returns 0 without touching the socket.
  int Rcv(std::uint8_t* buffer, int size) override {
    if (size <= 0) return 0;
    return sock_.Rcv(std::span<std::uint8_t>(buffer, static_cast<std::size_t>(size)));
  }

 private:
  net::CSocket& sock_;
};

}  // namespace

// The layout's own button (kIdCancelar) ends the dialog with kCancelled, as do Escape and close.
CDlgMaster::CDlgMaster(const CExchangeLink& link, CMensaje& msg, int timeOut)
    : CModalDialogOf(kCancelled, dialogs::kIdCancelar), link_(link), msg_(&msg), timeOut_(timeOut) {
  link_.Servers.BeginExchange();
}

CDlgMaster::~CDlgMaster() {
  sock_.Close();
}

int CDlgMaster::Run(const char* title) {
  // A null title becomes an empty one.
  if (!Create(title ? title : "")) {
    // A dialog that cannot be made returns kFailed, not the cancel code DoModal would give.
    LogMsg("[CDlgMaster.Run] no se pudo crear la ventana, erc=%.08X", platform::GetLastError());
    return kFailed;
  }
  return RunLoop();
}

void CDlgMaster::OnQuit() {
  LogMsg("[CDlgMaster.Run] fin del programa pedido: intercambio cancelado");
}

platform::LRESULT CDlgMaster::WndProc(platform::UINT msg, platform::WPARAM wParam,
                                      platform::LPARAM lParam) {
  switch (msg) {
    case WM_EXCHSTART:
      OnStart();
      return 0;
    case WM_SOCKCONNECT:
      // Only the current socket's result counts: an earlier attempt's may still be queued.
      if (sock_.IsOpen() && wParam == static_cast<platform::WPARAM>(sock_.Handle()))
        OnConnect(platform::SelectError(lParam));
      return 0;
    case WM_EXCHREAD:
      if (sock_.IsOpen() && wParam == static_cast<platform::WPARAM>(sock_.Handle())) OnRcvFromWeb();
      return 0;
    case platform::WM_TIMER:
      // Other timer ids are ignored.
      if (wParam == kClockTimer) OnTimer();
      return 0;
    default:
      return CModalDialogOf::WndProc(msg, wParam, lParam);
  }
}

std::unique_ptr<QWidget> CDlgMaster::MakeWidget(platform::HWND hDlg) {
  return std::make_unique<dialogs::CDialog225>(hDlg);
}

void CDlgMaster::OnInitDialog() {
  LogMsg("CDlgMaster::OnInitDialog");
  // The start is posted instead of called, so it runs from the dialog's loop after Create has
  // shown the widget.
  platform::PostMessage(hWnd_, WM_EXCHSTART, 0, 0);
  if (Widget()) Widget()->FocusControl(dialogs::kIdCounter);
}

void CDlgMaster::OnStart() {
  if (ended_) return;
  // OnStart runs again on every retry, so both flags start clear for each server.
  m_fDirect = false;
  m_fWaiting = false;
  // A proxy, when set, is always contacted in place of the listed servers.
  CServ* s = link_.Proxy ? link_.Proxy : link_.Servers.Current();
  if (!s) {
    ErrorBox("No hay servidores definidos!");
    EndDialog(kFailed);
    return;
  }
  // tried_ keeps the server for the connect error text.
  tried_ = s;
  char text[512];
  std::snprintf(text, sizeof text, "contactando a %s ...", s->DisplayName().c_str());
  SetText(dialogs::kIdMessage, text);
  LogMsg("onStart: %s", text);
  // The stopwatch first: a tick then never finds less time passed than the ticks add up to.
  start_ = std::chrono::steady_clock::now();
  // The tick drives both the counter display and the time limit.
  platform::SetTimer(hWnd_, kClockTimer, kClockMs);
  // A failed start ends the dialog, and OnEnd kills the timer just set.
  if (Connect(*s) != 0) EndDialog(kFailed);
}

int CDlgMaster::Connect(CServ& s) {
  // An address of 0 means the host still has to be resolved. A non-zero GetServ result is taken as
  // failure.
  if (s.Address == 0) {
    LogMsg("-->CDlgMaster.Connect (Host=0): '%s'", s.Host.c_str());
    // Copies: GetServ stores what it is given into the same server.
    const std::string host = s.Host;
    const std::string port = s.PortText;
    if (s.GetServ(host, port)) {
      char text[512];
      std::snprintf(text, sizeof text, "Host no encontrado: '%s', port='%s'", host.c_str(),
                    port.c_str());
      ErrorBox(text);
      return 1;
    }
  }
  // With WM_SOCKCONNECT the socket reports only the end of the connect, whose result arrives later
  // through WndProc.
  int erc = sock_.OpenAsClie(hWnd_, s.Address, s.Port, WM_SOCKCONNECT);
  LogMsg("-->CDlgMaster::Connect: hSock=%d, hWnd=%.08X, erc=%d", static_cast<int>(sock_.Handle()),
         static_cast<unsigned>(hWnd_), erc);
  if (erc != 0) SockError("Error en CDlgMaster::Connect");
  return erc;
}

void CDlgMaster::OnConnect(std::uint32_t erc) {
  if (ended_) return;
  if (erc != 0) {
    LogMsg("-->erc OnConnect: %d", static_cast<int>(erc));
    // Without a proxy a failed connect moves to the next server. The timer is killed here because
    // OnStart restarts both it and the stopwatch.
    if (!link_.Proxy && link_.Servers.Next()) {
      platform::KillTimer(hWnd_, kClockTimer);
      platform::PostMessage(hWnd_, WM_EXCHSTART, 0, 0);
      return;
    }
    char text[512];
    std::snprintf(text, sizeof text, "Error en conexi\xF3n a '%s': %d",
                  tried_ ? tried_->DisplayName().c_str() : "", static_cast<int>(erc));
    ErrorBox(text);
    EndDialog(kFailed);
    return;
  }
  // m_fDirect selects timeOut_ instead of AttemptSeconds as OnTimer's limit.
  if (!link_.Proxy) m_fDirect = true;
  CServ* current = link_.Servers.Current();
  // Without a current server, idServ_ keeps its earlier name.
  if (current) idServ_ = current->DisplayName();
  char text[512];
  std::snprintf(text, sizeof text, "enviando mensaje a %s ...", idServ_.c_str());
  SetText(dialogs::kIdMessage, text);
  LogMsg("onConnect: %s", text);
  // Through a proxy, the message is addressed to the server behind it.
  if (link_.Proxy && current) msg_->SetTarget(*current);
  // The reader is emptied before reads are selected, so nothing from an earlier attempt mixes in.
  rcv_.Reset();
  sock_.SelectRead(hWnd_, WM_EXCHREAD);  // traces its own failure
  // The request is built here, before SendBytes is read for sending.
  msg_->HttpMsg(msg_->SendOffset());
  sock_.Xmt(msg_->SendBytes());  // a failure is traced; the attempt runs into its limit
  // Answers that arrive before this point are ignored by OnResponse, apart from code 999.
  m_fWaiting = true;
}

void CDlgMaster::OnRcvFromWeb() {
  if (ended_) return;
  CSocketSource source(sock_);
  int k = rcv_.RcvMsgSeg(source);
  LogMsg("-->CDlgMaster::OnRcvFromWeb: k=%d", k);
  // A non-positive k means nothing new to handle.
  if (k <= 0) return;
  // One read can complete several answers, and the loop stops as soon as one of them ends the
  // dialog.
  while (!ended_ && rcv_.PageReady()) {
    rcv_.HttpMsg(0);
    std::string code, reason;
    rcv_.StatusLine(code, reason);
    // Codes below 2xx, such as "100", are skipped and the reader waits for the final answer.
    if (code.empty() || code[0] < '2') {  // an interim answer
      rcv_.Consume();
      continue;
    }
    OnResponse();
    rcv_.Consume();
  }
}

void CDlgMaster::OnResponse() {
  LogMsg("--> recibido desde el WebServer!!! m_fWaiting=%d", m_fWaiting ? 1 : 0);
  std::string code, reason;
  rcv_.StatusLine(code, reason);
  // Code 999 ends the dialog unanswered even when no answer is awaited.
  if (code == "999") {
    EndDialog(kNoAnswer);
    return;
  }
  if (!m_fWaiting) return;
  // Through a proxy, a 5xx answer moves on to the next server when there is one.
  if (link_.Proxy && code.starts_with('5')) {
    LogMsg("-->Onresp: Code=%s, Reason=%s", code.c_str(), reason.c_str());
    if (link_.Servers.Next()) {
      m_fWaiting = false;
      platform::KillTimer(hWnd_, kClockTimer);
      // Closing the socket makes WndProc's handle check drop any messages still queued for it.
      sock_.Close();
      platform::PostMessage(hWnd_, WM_EXCHSTART, 0, 0);
      return;
    }
    char text[512];
    std::snprintf(text, sizeof text, "Error en conexi\xF3n a '%s': %s %s", idServ_.c_str(),
                  code.c_str(), reason.c_str());
    ErrorBox(text);
    EndDialog(kFailed);
    return;
  }
  if (!msg_->ParseResp(rcv_)) return;  // keeps waiting: a later answer may still do
  // The exchange time is stored in the message as well as kept here.
  elapsedMs_ = ElapsedMs();
  msg_->msExchange = static_cast<std::int32_t>(elapsedMs_);
  m_fWaiting = false;
  EndDialog(kAccepted);
}

void CDlgMaster::OnTimer() {
  if (ended_) return;
  long long t = ElapsedMs();
  elapsedMs_ = t;
  // Rounds to tenths of a second: 1234 ms shows "1.2", 1251 ms shows "1.3".
  long long tenths = (t + 49) / 100;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%lld", tenths / 10, tenths % 10);
  SetText(dialogs::kIdCounter, text);
  // Limits are in seconds and t / 1000 truncates, so with a limit of 5, 4999 ms still continues.
  long long limit = m_fDirect ? timeOut_ : link_.AttemptSeconds;
  if (t / 1000 < limit) return;
  platform::KillTimer(hWnd_, kClockTimer);
  sock_.Close();
  LogMsg("---> TimeOut !!!!");
  m_fWaiting = false;
  // A retry happens only through a proxy or before a direct connection was made.
  if ((link_.Proxy || !m_fDirect) && link_.Servers.Next()) {
    platform::PostMessage(hWnd_, WM_EXCHSTART, 0, 0);
    return;
  }
  ErrorBox("No hay comunicaci\xF3n con servidor Zentrava");
  sock_.Close();
  EndDialog(kNoAnswer);
}

void CDlgMaster::OnEnd() {
  // hWnd_ is already 0 when the window was destroyed from elsewhere.
  if (hWnd_) platform::KillTimer(hWnd_, kClockTimer);
}

void CDlgMaster::SetText(int id, const std::string& text) {
  // Without a widget the texts are dropped.
  if (Widget()) Widget()->SetText(id, text);
}

void CDlgMaster::ErrorBox(const std::string& text) {
  // The box is owned by the dialog's window and kept on top.
  platform::MessageBox(hWnd_, text, kBoxCaption, platform::MB_ICONERROR | platform::MB_TOPMOST);
}

// steady_clock is unaffected by changes to the system clock.
long long CDlgMaster::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

int RunExchange(const CExchangeLink& link, CMensaje& msg, int timeoutSeconds, const char* title) {
  // The dialog lives only for this call, and its destructor closes the socket.
  CDlgMaster dlg(link, msg, timeoutSeconds);
  return dlg.Run(title);
}

RunExchangeFn MakeRunExchange(const CExchangeLink& link) {
  // The link is captured by value, so the returned function holds its own copy.
  return [link](CMensaje& msg, int timeoutSeconds, const char* title) {
    return RunExchange(link, msg, timeoutSeconds, title);
  };
}
