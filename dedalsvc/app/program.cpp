#include "program.h"

#include <cstdio>

#include "app_state.h"
#include "app_ui.h"
#include "config.h"
#include "main_window.h"
#include "platform/last_error.h"
#include "platform/socket.h"
#include "platform/termination.h"
#include "platform/user_prompt.h"
#include "platform/window.h"
#include "trace.h"

namespace {

constexpr const char* kMutexName = "Zentrava-DedalSvc.mutex";
constexpr unsigned kErrorBox = platform::MB_TOPMOST | platform::MB_ICONERROR;

// Finger number of a person record to its place in the hands picture.
constexpr std::array<int, 10> kFingerOrder = {5, 6, 7, 8, 9, 4, 3, 2, 1, 0};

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
                           " activo.\nT\xE9rminelo antes de volver a ejecutarlo",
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
  // The listener, if still held, closes here, then the reader driver ends.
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
  // The connection window class is registered here once the command service is built.
  if (CreateMainWindow()) return 3;
  const CAppIcons& icons = app.Ui->Icons;
  app.Ui->TrayIcon.Add(hWnd_, app.Estacion->NroSesion != 0 ? icons.ModeIcon : icons.LoggedOutIcon,
                       icons.BusyIcon,
                       TooltipText(app.idServ, Cfg.BaseMode, Cfg.Version, *app.Estacion));
  // The command service opens its listener on portText here, and the template key and the
  // driver's contexts are completed before the loop.
  (void)portText;
  // A request to terminate from outside closes the main window, as the icon's menu does.
  platform::HWND hWnd = hWnd_;
  platform::OnTerminationRequest([hWnd](int sig) {
    LogMsg("-->CProgram::Run: signal %d", sig);
    platform::PostMessage(hWnd, platform::WM_CLOSE, 0, 0);
  });
  int code = platform::RunMessageLoop();
  platform::OnTerminationRequest({});
  // After the loop: the driver's contexts are freed and the listener is closed.
  app.Ui->TrayIcon.Remove();
  return code;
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
