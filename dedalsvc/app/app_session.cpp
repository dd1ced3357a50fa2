/*
 * Answers the session host's requests by forwarding them. State goes to the process-wide App()
 * record and the global Cfg, icon changes go to the notification icon, reader queries go to
 * Driver(), and beeps, error boxes and quitting go to the platform layer. The object itself keeps
 * only the class table and the client's state byte.
 */
#include "app_session.h"

#include <ctime>

#include "app_state.h"
#include "app_ui.h"
#include "config.h"
#include "driver.h"
#include "platform/user_prompt.h"
#include "platform/window.h"

// App().Estacion is dereferenced without a check, so it must already have been created.
CEstacion& CAppSession::Estacion() {
  return *App().Estacion;
}

double CAppSession::SecLevel() const {
  return App().SecLevel;
}

std::string& CAppSession::IdServ() {
  return App().idServ;
}

std::string& CAppSession::Params() {
  return Cfg.Params;
}

void CAppSession::SetServerList(std::string_view text) {
  Cfg.Servers.Parse(text, CServList::LongItem::kSkip);
}

std::string CAppSession::ServerList() const {
  return Cfg.Servers.Report();
}

int CAppSession::BaseMode() const {
  return Cfg.BaseMode;
}

bool CAppSession::NoKbd() const {
  return App().NoKbd != 0;
}

bool CAppSession::RecordarOper() const {
  return App().fRecordarOper;
}

void CAppSession::WriteLastOper(const std::string& rut) {
  Cfg.WriteLastOper(rut);
}

std::int32_t CAppSession::Now() const {
  // Seconds since the epoch from std::time, narrowed to 32 bits.
  return static_cast<std::int32_t>(std::time(nullptr));
}

void CAppSession::ShowLoggedIn() {
  ShowLogin(true);
}

void CAppSession::ShowLoggedOut() {
  ShowLogin(false);
}

void CAppSession::ShowLogin(bool loggedIn) {
  CAppState& app = App();
  // When the user interface is absent (before it is loaded or after it is released), nothing is
  // shown.
  if (!app.Ui) return;
  app.Ui->TrayIcon.UpdateTip(TooltipText(app.idServ, Cfg.BaseMode, Cfg.Version, *app.Estacion));
  // Logged in shows the base's own icon, and logged out shows the grey slashed one.
  app.Ui->TrayIcon.SetNormalIcon(loggedIn ? app.Ui->Icons.ModeIcon : app.Ui->Icons.LoggedOutIcon);
}

std::optional<std::string> CAppSession::ReaderSerial() {
  // Reports the reader the driver already holds, without choosing one. SelectReader goes through
  // GetLector instead.
  if (CLector* lector = Driver().Lector) return lector->serial;
  return std::nullopt;
}

std::optional<std::string> CAppSession::SelectReader() {
  if (CLector* lector = Driver().GetLector()) return lector->serial;
  return std::nullopt;
}

void CAppSession::MessageBeep(unsigned type) {
  platform::MessageBeep(type);
}

void CAppSession::ErrorBox(const std::string& text) {
  platform::MessageBox(0, text, "Error", platform::MB_TOPMOST | platform::MB_ICONERROR);
}

void CAppSession::Quit() {
  platform::PostQuitMessage(0);
}
