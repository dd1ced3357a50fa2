#pragma once
// CDlgMaster: the window that carries one transaction with the central service. It connects a
// client socket to the proxy or to the current server of the list, sends the request, reads the
// answers until the message accepts one, fails over through the list and keeps the time limits,
// all from its own nested message loop. Its exit code is the transport result.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "csocket.h"
#include "dialog225.h"
#include "http.h"
#include "mensaje.h"
#include "modal_dialog.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "serv.h"
#include "serv_list.h"
#include "transactions.h"

// Private messages of the exchange window.
inline constexpr platform::UINT WM_EXCHSTART = platform::WM_APP + 0x02;  // start an attempt
inline constexpr platform::UINT WM_EXCHREAD = platform::WM_APP + 0x03;   // read and close events

// Where an exchange goes: the list of equivalent servers (its current index moves on a
// failover and stays there for the next exchange), the proxy when one is configured, and the
// limit of one attempt through the proxy, or of one connection without it.
struct CExchangeLink {
  CServList& Servers;
  CServ* Proxy = nullptr;
  int AttemptSeconds = 10;
};

class CDlgMaster : public dialogs::CModalDialogOf<dialogs::CDialog225> {
 public:
  // Exit codes.
  static constexpr int kAccepted = 0;
  static constexpr int kCancelled = 1;
  static constexpr int kNoAnswer = 2;
  static constexpr int kFailed = 3;
  static constexpr std::uintptr_t kClockTimer = 1;
  static constexpr unsigned kClockMs = 1000;

  // `timeOut`: seconds the answer may take once connected without a proxy.
  CDlgMaster(const CExchangeLink& link, CMensaje& msg, int timeOut);
  ~CDlgMaster() override;  // closes the socket; then the window goes
  CDlgMaster(const CDlgMaster&) = delete;
  CDlgMaster& operator=(const CDlgMaster&) = delete;

  // Creates and shows the window with `title` and runs its loop until the exchange ends.
  // A quit of the program that arrives meanwhile ends the exchange as cancelled and is posted
  // again for the loop below.
  int Run(const char* title);

  // Resolves the server when needed and starts connecting to it: 0, or an error code.
  int Connect(CServ& s);

  int ExitCode() const { return Result(); }
  // The display name of the server last connected to.
  const std::string& IdServ() const { return idServ_; }

 private:
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam,
                            platform::LPARAM lParam) override;
  void OnEnd() override;
  void OnQuit() override;
  std::unique_ptr<QWidget> MakeWidget(platform::HWND hDlg) override;
  void OnInitDialog() override;
  void OnStart();
  void OnConnect(std::uint32_t erc);
  void OnRcvFromWeb();
  void OnResponse();
  void OnTimer();
  void SetText(int id, const std::string& text);
  void ErrorBox(const std::string& text);
  long long ElapsedMs() const;

  CExchangeLink link_;
  CMensaje* msg_;
  int timeOut_;
  net::CSocket sock_;
  CHttp rcv_;
  bool m_fWaiting = false;
  bool m_fDirect = false;
  std::chrono::steady_clock::time_point start_{};
  long long elapsedMs_ = 0;
  std::string idServ_;
  CServ* tried_ = nullptr;  // the server of the current attempt
};

// Carries one transaction: the exit code of a CDlgMaster run with `title`. Bind the link to get
// the transactions' RunExchangeFn.
int RunExchange(const CExchangeLink& link, CMensaje& msg, int timeoutSeconds, const char* title);
// The same as the transactions' exchange function; the list and the proxy must outlive it.
RunExchangeFn MakeRunExchange(const CExchangeLink& link);
