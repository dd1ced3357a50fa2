/*
 * Runs the program from the single-instance lock to the exit code. DedalSvcMain calls AppBegin to
 * fill the shared configuration and application state, then builds a CProgram, whose constructor
 * starts the reader driver. Start reads the reader's serial, runs the sensor check and the
 * operator login, and only a 0 from it leads to Run. Run creates the hidden main window, the tray
 * icon and the listener, then spins the message loop until the window closes. The first close
 * reason passed to NoteCloseReason, together with the exit code, lets StopReason print one line on
 * standard error.
 */
#include "program.h"

#include <QGuiApplication>

#include <cstdio>
#include <ctime>

#include "app_session.h"
#include "app_state.h"
#include "app_ui.h"
#include "central_link.h"
#include "config.h"
#include "driver.h"
#include "main_sock.h"
#include "main_window.h"
#include "operator_login.h"
#include "persona.h"
#include "platform/last_error.h"
#include "platform/socket.h"
#include "platform/termination.h"
#include "platform/user_prompt.h"
#include "platform/window.h"
#include "reader_settings.h"
#include "serv.h"
#include "server.h"
#include "service_settings_ini.h"
#include "template_key.h"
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
  // The handler keeps its own copy of the window handle and posts WM_CLOSE with kCloseBySignal and
  // the signal number, which StopReason later turns into "se recibió la señal N".
  explicit TerminationGuard(platform::HWND hWnd) {
    platform::OnTerminationRequest([hWnd](int sig) {
      LogMsg("-->CProgram::Run: signal %d", sig);
      platform::PostMessage(hWnd, platform::WM_CLOSE, kCloseBySignal, sig);
    });
  }
  // Installs an empty handler when Run returns, so signals arriving later no longer post to the
  // closed window.
  ~TerminationGuard() { platform::OnTerminationRequest({}); }
  TerminationGuard(const TerminationGuard&) = delete;
  TerminationGuard& operator=(const TerminationGuard&) = delete;
};

// What the operator login is handed: the dialogs' settings, the level, and the two steps it
// takes in the program's state (the remembered operator's write, the passphrase's completion).
ui::CLoginSettings LoginSettings(const CAppState& app, const verifica::CLoginFonts& fonts) {
  ui::CLoginSettings settings;
  settings.NoKbd = app.NoKbd;
  settings.SecLevel = app.SecLevel;
  settings.Verifica.xDelta = app.xDelta;
  settings.Verifica.yDelta = app.yDelta;
  settings.Verifica.FingerOrder = app.FingerOrder;
  // Only a pointer is stored, so the fonts must outlive the login; Start declares both in one
  // block to guarantee this.
  settings.Verifica.Fonts = &fonts;
  settings.WriteLastOper = [](const std::string& rut) { Cfg.WriteLastOper(rut); };
  settings.CompletePassphrase = [] { TemplateKey().Complete(); };
  return settings;
}

}  // namespace

bool CheckSingleInstance(std::unique_ptr<platform::InstanceLock>& lock) {
  lock = std::make_unique<platform::InstanceLock>(kMutexName);
  // The result is inverted: false means the program goes on, and `lock` keeps the held lock.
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
    // Leaves the switch for the error text below, which needs the lock's error code, so the lock
    // is read before it is reset.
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
  // Configuration comes first, because tracing, the version text and the parameters all read Cfg.
  Cfg.Init();
  FindLogViewer(TraceMirrorWanted(Cfg));
  LogMsg("--> DedalSvc %s (FP-x32) begin...", Cfg.Version.c_str());
  app.Estacion = std::make_unique<CEstacion>("DedalSvc", Cfg.Version);
  LogMsg("-->Params='%s'", commandLine.c_str());
  // The switch only sets the flag; Start later skips the login and does not treat a missing reader
  // as fatal.
  if (IsNoLoginSwitch(commandLine)) app.fNoLogin = true;
  LoadParams(app, Cfg);
  // The deployment's passphrases (envelope and template), when a secrets file is configured.
  Cfg.LoadSecrets();
  app.Ui = std::make_unique<CAppUi>();
  app.Ui->Icons = LoadAppIcons(app.IconBaseMode);
  QGuiApplication::setWindowIcon(app.Ui->Icons.ModeIcon);  // the dialogs' icon
  // Finger numbers 0 to 4 go to slots 5 to 9, and 5 to 9 go to slots 4 down to 0; for example
  // finger 9 goes to slot 0.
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
  // Needs Cfg to be loaded already, which holds because DedalSvcMain calls AppBegin before
  // constructing CProgram.
  Driver().Configure(LoadReaderSettings(Cfg));
  Driver().Begin();  // a failure is traced; a missing reader shows in GetNroSerie
}

CProgram::~CProgram() {
  // Only non-null when Run returned early after a failed Listen; the normal path in Run has
  // already closed and released the listener. The driver ends last.
  if (mainSock_) {
    mainSock_->Close();
    mainSock_.reset();
  }
  Driver().End();
}

int CProgram::Start() {
  CAppState& app = App();
  app.SecLevel = Driver().DefSecLevel;
  TemplateKey().Begin(Cfg.Secrets.Template);
  // A missing or unreadable reader is fatal (-1) only when a login is required; with the no-login
  // switch the service still starts.
  if (int erc = GetNroSerie()) return app.fNoLogin ? 0 : erc;
  if (Cfg.GetInt("Login", "RecordarOper", 0) == 1) {
    app.Estacion->LastOper = Cfg.GetLastOper();
    app.fRecordarOper = true;
  }
  // No-login leaves NroSesion at 0, so Run shows the logged-out icon.
  if (app.fNoLogin) return 0;
  Cfg.GetWebServ(app.idServ, false);
  CCentralLink central(Cfg, app);
  // A nonzero sensor-check result becomes the exit code, and StopReason reports it through its
  // default case.
  if (int erc = DoCheckSensor(central.Context())) return erc;
  int result;
  {
    // The dialogs' fonts exist for the login only. (Their background brushes are the widgets'
    // palette colours.)
    const verifica::CLoginFonts fonts;
    ui::COperatorLogin login(*app.Estacion, Persona(), central.Context(),
                             LoginSettings(app, fonts));
    result = login.DoLogin();
  }
  // Only a successful login stamps the session with the current seconds since 1970, narrowed to 32
  // bits.
  if (result == 0) app.Estacion->NroSesion = static_cast<std::int32_t>(std::time(nullptr));
  LogMsg("-->Program.Start: NroSesion=%d", app.Estacion->NroSesion);
  return result;
}

bool CProgram::RegisterClass() {
  std::uint16_t atom = platform::RegisterWindowClass(kMainWindowClass);
  LogMsg("-->CProgram::RegisterClass: a=%.08X, erc=%.08X", static_cast<unsigned>(atom),
         platform::GetLastError());
  // An atom of 0 means registration failed; the last error is traced either way.
  return atom != 0;
}

bool CProgram::CreateMainWindow() {
  hWnd_ = platform::CreateWindow<CMainWnd>(kMainWindowClass, kMainWindowTitle, 0);
  LogMsg("-->CreateMainWindow: hWnd=%.08X, erc=%.08X", hWnd_, platform::GetLastError());
  // Like CheckSingleInstance, this returns true on failure.
  if (hWnd_ == 0) return true;
  // Stores this CProgram in the window's user data, so code that holds only the handle can reach
  // it.
  if (auto* w = platform::WindowFromHandle(hWnd_))
    w->SetUserData(reinterpret_cast<std::intptr_t>(this));
  return false;
}

int CProgram::Run(const std::string& portText, int /*show: the main window stays hidden*/) {
  CAppState& app = App();
  LogMsg("-->begin Program.Run");
  // The return values 1 to 4 are the exit codes that StopReason explains.
  if (!RegisterClass()) return 1;
  if (!service::CServer::RegisterClass()) return 2;
  if (CreateMainWindow()) return 3;
  // From here on a request to terminate from outside closes the main window, as the icon's
  // menu does, so that the normal shutdown order runs.
  TerminationGuard closeOnSignal(hWnd_);
  const CAppIcons& icons = app.Ui->Icons;
  // A logged-in session (NroSesion nonzero) shows the mode icon; otherwise the logged-out icon is
  // shown.
  app.Ui->TrayIcon.Add(hWnd_, app.Estacion->NroSesion != 0 ? icons.ModeIcon : icons.LoggedOutIcon,
                       icons.BusyIcon,
                       TooltipText(app.idServ, Cfg.BaseMode, Cfg.Version, *app.Estacion));
  CServ serv;
  // SetPort also reports failure as true.
  bool portFailed = serv.SetPort(portText);
  LogMsg("-->Serv.SetPort: idPort='%s', Port=%d", portText.c_str(), serv.Port);
  if (portFailed || serv.Port == 0) {
    // Port 0 would listen where no client can find it.
    app.Ui->TrayIcon.Remove();
    return 4;
  }
  settings_ = std::make_unique<service::ServiceSettings>(LoadServiceSettings(Cfg));
  settings_->ShowBusy = [](bool busy) {
    if (App().Ui) App().Ui->TrayIcon.ShowBusy(busy);
  };
  // The session belongs to CProgram and settings_ keeps only a raw pointer to it; the listener is
  // always closed before either of them is destroyed.
  session_ = std::make_unique<CAppSession>();
  settings_->Session = session_.get();
  mainSock_ = std::make_unique<service::CMainSock>();
  // Listen returns true on failure; the unopened listener is left for the destructor to release.
  if (mainSock_->Listen(hWnd_, serv.Port, WM_SOCKACCEPT)) {
    app.Ui->TrayIcon.Remove();
    return 4;
  }
  TemplateKey().Complete();
  // The driver context is held only while the message loop runs.
  Driver().GetContext();
  AnnounceStart(serv.Port);
  int code = platform::RunMessageLoop();
  Driver().FreeContext();
  mainSock_->Close();
  LogMsg("-->CProgram::Run, listo el Sock->Close");
  mainSock_.reset();
  app.Ui->TrayIcon.Remove();
  return code;
}

void CProgram::OnSockAccept() {
  // Accept events are ignored when there is no listener or no settings, that is, before Run has
  // set them up or after the listener has been released.
  if (mainSock_ && settings_) mainSock_->OnAccept(hWnd_, *settings_);
}

int CProgram::GetNroSerie() {
  CAppState& app = App();
  if (CLector* lector = Driver().GetLector()) {
    // The serial is copied even when it is empty, so the station record always reflects the
    // reader.
    app.Estacion->NroSerie = lector->serial;
    LogMsg("[CProgram.GetNroSerie] '%s'", lector->serial.c_str());
    if (!lector->serial.empty()) return 0;
    platform::MessageBox(0, "No se puede obtener el NroSerie del Lector!", "DedalSvc", kErrorBox);
    return -1;
  }
  if (!app.fNoLogin)
    platform::MessageBox(0, "No hay lector conectado al equipo!", "DedalSvc", kErrorBox);
  return -1;
}

void CProgram::NoteCloseReason(platform::WPARAM why, platform::LPARAM detail) {
  // A later close request cannot overwrite the reason already recorded.
  if (closeNoted_) return;  // the first reason is the one that ends the program
  closeNoted_ = true;
  closeWhy_ = why;
  closeDetail_ = detail;
}

void CProgram::AnnounceStart(int port) const {
  const std::string& serial = App().Estacion->NroSerie;
  std::fprintf(stderr, "DedalSvc %s: atiende en el puerto %d a %s; lector: %s (%s)\n",
               Cfg.Version.c_str(), port,
               Cfg.GetString("Sensor", "AllowPeers", service::kDefaultAllowPeers).c_str(),
               serial.empty() ? "ninguno" : serial.c_str(),
               DescribeReaderSettings(Driver().ReaderSettings()).c_str());
}

std::string CProgram::StopReason(int exitCode) const {
  char text[160];
  // A noted close takes priority over the exit code. A noted close that came neither from a client
  // nor from a signal is reported as the icon menu's "Terminar".
  if (closeNoted_ && closeWhy_ == kCloseByClient) return "un cliente pidió terminar";
  if (closeNoted_ && closeWhy_ == kCloseBySignal) {
    std::snprintf(text, sizeof text, "se recibió la señal %d", static_cast<int>(closeDetail_));
    return text;
  }
  if (closeNoted_) return "se eligió \"Terminar DedalSvc\" en el menú del icono";
  switch (exitCode) {
    case -1:
      return "no hay lector, o no se obtuvo su número de serie, y el ingreso del operador lo exige";
    case 1:
      return "no se pudo registrar la clase de la ventana principal";
    case 2:
      return "no se pudo registrar la clase de las ventanas de conexión";
    case 3:
      return "no se pudo crear la ventana principal";
    case 4:
      return "no se pudo abrir el puerto de escucha";
    // Code 0 without a noted close: the message loop ended on its own, or Start returned 0 and Run
    // was never reached.
    case 0:
      return "fin normal";
    default:
      std::snprintf(text, sizeof text,
                    "el control del sensor o el ingreso del operador terminó con %d", exitCode);
      return text;
  }
}

int DedalSvcMain(const std::string& commandLine, int show) {
  // The lock lives until this function returns, so it covers the whole run.
  std::unique_ptr<platform::InstanceLock> lock;
  if (CheckSingleInstance(lock)) return 1;
  AppBegin(commandLine);
  int code;
  std::string why;
  {
    // The block destroys CProgram, which closes the listener and ends the driver, before AppEnd
    // releases the icon.
    CProgram program;
    code = program.Start();
    if (code == 0) code = program.Run(App().PortText, show);
    // Taken inside the block because it reads the program's close reason.
    why = program.StopReason(code);
  }
  AppEnd();
  std::fprintf(stderr, "DedalSvc: terminado, %s (código de salida %d)\n", why.c_str(), code);
  return code;
}
