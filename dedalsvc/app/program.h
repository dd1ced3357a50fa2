#pragma once
// The application object and the start-up and shutdown sequence around it.

#include <memory>
#include <string>

#include "platform/instance_lock.h"
#include "platform/messages.h"

namespace service {
class CMainSock;
struct ServiceSettings;
}  // namespace service

class CAppSession;

class CProgram {
 public:
  CProgram();
  ~CProgram();
  CProgram(const CProgram&) = delete;
  CProgram& operator=(const CProgram&) = delete;

  // The steps before the service: 0 to go on, otherwise the exit code.
  int Start();
  // Main window, icon, the message loop until the main window closes; the exit code.
  int Run(const std::string& portText, int show);

  // The main window class; true on success.
  static bool RegisterClass();
  // The hidden main window; true on FAILURE.
  bool CreateMainWindow();

  platform::HWND MainWindow() const { return hWnd_; }

  // The main window's accept event: hands the pending connection to the listener.
  void OnSockAccept();

  // Start-up's reader step: the first reader's serial number into the station record. 0 when
  // it is known; otherwise the message was shown (unless the login is skipped) and -1.
  int GetNroSerie();

  // The main window is closing: why (WM_CLOSE's parameters, kCloseFromMenu and so on).
  void NoteCloseReason(platform::WPARAM why, platform::LPARAM detail);
  // One line for the person who started the program: why it stopped with this exit code.
  std::string StopReason(int exitCode) const;

 private:
  // One line on standard error once the service listens: port, peers served, reader.
  void AnnounceStart(int port) const;

  platform::HWND hWnd_ = 0;
  bool closeNoted_ = false;
  platform::WPARAM closeWhy_ = 0;
  platform::LPARAM closeDetail_ = 0;
  std::unique_ptr<service::CMainSock> mainSock_;
  std::unique_ptr<service::ServiceSettings> settings_;
  std::unique_ptr<CAppSession> session_;
};

// True when another instance runs or the lock cannot be made (the message was shown). On false
// `lock` holds the lock, to be kept until the process ends.
bool CheckSingleInstance(std::unique_ptr<platform::InstanceLock>& lock);

// Configuration, tracing, station record, parameters, icons, station address.
void AppBegin(const std::string& commandLine);
void AppEnd();

// The whole program from the single-instance check to the exit code.
int DedalSvcMain(const std::string& commandLine, int show);
