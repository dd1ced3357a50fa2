#include "program.h"

#include <cstdio>

#include "app_state.h"
#include "app_ui.h"
#include "config.h"
#include "main_sock.h"
#include "main_window.h"
#include "platform/last_error.h"
#include "platform/socket.h"
#include "platform/termination.h"
#include "platform/user_prompt.h"
#include "platform/window.h"
#include "serv.h"
#include "server.h"
#include "service_settings.h"
#include "trace.h"
#include "window_messages.h"

namespace {

constexpr const char* kMutexName = "Zentrava-DedalSvc.mutex";
constexpr unsigned kErrorBox = platform::MB_TOPMOST | platform::MB_ICONERROR;

// Finger number of a person record to its place in the hands picture.
constexpr std::array<int, 10> kFingerOrder = {5, 6, 7, 8, 9, 4, 3, 2, 1, 0};

// Routes termination signals to the main window while it exists.
class TerminationGuard {
 public:
  explicit TerminationGuard(platform::HWND hWnd) {
    platform::OnTerminationRequest([hWnd](int sig) {
      LogMsg("-->CProgram::Run: signal %d", sig);
      platform::PostMessage(hWnd, platform::WM_CLOSE, 0, 0);
    });
  }
  ~TerminationGuard() { platform::OnTerminationRequest({}); }
  TerminationGuard(const TerminationGuard&) = delete;
  TerminationGuard& operator=(const TerminationGuard&) = delete;
};

}  // namespace

bool CheckSingleInstance(std::unique_ptr<platform::InstanceLock>& lock) {
  lock = std::make_unique<platform::InstanceLock>(kMutexName);
  switch (lock->state()) {
    case platform::InstanceLock::State::kAcquired:
      return false;
    case platform::InstanceLock::State::kHeldElsewhere:
      lock.reset();
      platform::MessageBox(0,
                           "DedalSvc ya est\xE1"
                           " activo.\nTerm\xEDnelo antes de volver a ejecutarlo",
                           "Error", kErrorBox);
      return true;
    case platform::InstanceLock::State::kFailed:
      break;
  }
  char text[80];
  std::snprintf(text, sizeof text, "No se puede crear mutex para DedalSvc. erc=%.08X",
                lock->Error());
  lock.reset();
  platform::MessageBox(0, text, "Error", kErrorBox);
  return true;
}

void AppBegin(const std::string& commandLine) {
  CAppState& app = App();
  Cfg.Init();
  FindLogViewer(TraceMirrorWanted(Cfg));
  LogMsg("--> DedalSvc %s (FP-x32) begin...", Cfg.Version.c_str());
  app.Estacion = std::make_unique<CEstacion>("DedalSvc", Cfg.Version);
  LogMsg("-->Params='%s'", commandLine.c_str());
  if (IsNoLoginSwitch(commandLine)) app.fNoLogin = true;
  LoadParams(app, Cfg);
  // The deployment's passphrases (envelope and template), when a secrets file is configured.
  Cfg.LoadSecrets();
  app.Ui = std::make_unique<CAppUi>();
  app.Ui->Icons = LoadAppIcons(app.IconBaseMode);
  app.FingerOrder = kFingerOrder;
  // POSIX sockets need no start-up call; the flag keeps the shutdown step honest.
  app.fSocketsStarted = true;
  app.Estacion->IpEstacion = platform::FirstHostAddress();
}

void AppEnd() {
  CAppState& app = App();
  LogMsg("--> DedalSvc (FP-x32) end...");
  app.fSocketsStarted = false;
  app.Ui.reset();  // the icon goes before the GUI does
}

CProgram::CProgram() {
  // The reader driver starts here (its result is only traced) once it is part of the program.
}

CProgram::~CProgram() {
  if (mainSock_) {
    mainSock_->Close();
    mainSock_.reset();
  }
  // The reader driver ends here once it is part of the program.
}

int CProgram::Start() {
  CAppState& app = App();
  // With the reader driver come, in order: the security level from the driver's default, the
  // template key's constant tail, and the reader's serial number (whose failure ends start-up
  // unless the operator login is skipped).
  if (Cfg.GetInt("Login", "RecordarOper", 0) == 1) {
    app.Estacion->LastOper = Cfg.GetLastOper();
    app.fRecordarOper = true;
  }
  if (app.fNoLogin) return 0;
  // With the central-service link and the operator dialogs come the server choice, the sensor
  // check and the operator login (which sets NroSesion on success).
  LogMsg("-->Program.Start: NroSesion=%d", app.Estacion->NroSesion);
  return 0;
}

bool CProgram::RegisterClass() {
  std::uint16_t atom = platform::RegisterWindowClass(kMainWindowClass);
  LogMsg("-->CProgram::RegisterClass: a=%.08X, erc=%.08X", static_cast<unsigned>(atom),
         platform::GetLastError());
  return atom != 0;
}

bool CProgram::CreateMainWindow() {
  hWnd_ = platform::CreateWindow<CMainWnd>(kMainWindowClass, kMainWindowTitle, 0);
  LogMsg("-->CreateMainWindow: hWnd=%.08X, erc=%.08X", hWnd_, platform::GetLastError());
  if (hWnd_ == 0) return true;
  if (auto* w = platform::WindowFromHandle(hWnd_))
    w->SetUserData(reinterpret_cast<std::intptr_t>(this));
  return false;
}

int CProgram::Run(const std::string& portText, int /*show: the main window stays hidden*/) {
  CAppState& app = App();
  LogMsg("-->begin Program.Run");
  if (!RegisterClass()) return 1;
  if (!service::CServer::RegisterClass()) return 2;
  if (CreateMainWindow()) return 3;
  // From here on a request to terminate from outside closes the main window, as the icon's
  // menu does, so that the normal shutdown order runs.
  TerminationGuard closeOnSignal(hWnd_);
  const CAppIcons& icons = app.Ui->Icons;
  app.Ui->TrayIcon.Add(hWnd_, app.Estacion->NroSesion != 0 ? icons.ModeIcon : icons.LoggedOutIcon,
                       icons.BusyIcon,
                       TooltipText(app.idServ, Cfg.BaseMode, Cfg.Version, *app.Estacion));
  CServ serv;
  bool portFailed = serv.SetPort(portText);
  LogMsg("-->Serv.SetPort: idPort='%s', Port=%d", portText.c_str(), serv.Port);
  if (portFailed || serv.Port == 0) {
    // Port 0 would listen where no client can find it.
    app.Ui->TrayIcon.Remove();
    return 4;
  }
  settings_ = std::make_unique<service::ServiceSettings>(service::LoadServiceSettings(Cfg));
  mainSock_ = std::make_unique<service::CMainSock>();
  if (mainSock_->Listen(hWnd_, serv.Port, WM_SOCKACCEPT)) {
    app.Ui->TrayIcon.Remove();
    return 4;
  }
  // The template key and the driver's contexts are completed here before the loop.
  int code = platform::RunMessageLoop();
  // The driver's contexts are freed here, after the loop.
  mainSock_->Close();
  LogMsg("-->CProgram::Run, listo el Sock->Close");
  mainSock_.reset();
  app.Ui->TrayIcon.Remove();
  return code;
}

void CProgram::OnSockAccept() {
  if (mainSock_ && settings_) mainSock_->OnAccept(hWnd_, *settings_);
}

int DedalSvcMain(const std::string& commandLine, int show) {
  std::unique_ptr<platform::InstanceLock> lock;
  if (CheckSingleInstance(lock)) return 1;
  AppBegin(commandLine);
  int code;
  {
    CProgram program;
    code = program.Start();
    if (code == 0) code = program.Run(App().PortText, show);
  }
  AppEnd();
  return code;
}
