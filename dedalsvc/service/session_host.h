#pragma once
// What the session, authenticate and processing requests read and write of the program. The
// program implements it over its process-wide state and hands it to the service at start-up;
// the service never reaches that state itself. Everything here is used on the window thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CEstacion;
class CClases;

namespace service {

class CSessionHost {
 public:
  virtual ~CSessionHost() = default;

  // The station record.
  virtual CEstacion& Estacion() = 0;
  // The class table of persons and fingerprint records loaded by clients.
  virtual CClases& Clases() = 0;
  // The program's security level, used when a request asks for level 0.
  virtual double SecLevel() const = 0;

  // ---- what a client's login, check and logout read and write ----
  // The name of the server the client works with (shown in the icon's tooltip).
  virtual std::string& IdServ() = 0;
  // The parameters text: "key=value" lines.
  virtual std::string& Params() = 0;
  // One byte that only the client sets and reads.
  virtual std::uint8_t& EstadoCliente() = 0;
  // Replaces the central server list from a client's list text; items longer than a server
  // entry can hold are left out (and traced).
  virtual void SetServerList(std::string_view text) = 0;
  // The list as "host:port" of every server joined by ",".
  virtual std::string ServerList() const = 0;
  // 0 production base, 1 test base.
  virtual int BaseMode() const = 0;
  // Whether the on-screen keypad RUT dialog is configured.
  virtual bool NoKbd() const = 0;
  // Whether the operator's RUT is remembered in the configuration file, and its write there.
  virtual bool RecordarOper() const = 0;
  virtual void WriteLastOper(const std::string& rut) = 0;
  // Seconds since 1970, the session number of a login.
  virtual std::int32_t Now() const = 0;

  // ---- the notification icon ----
  // Refreshes the tooltip and shows the logged-in (ModeIcon) or logged-out picture.
  virtual void ShowLoggedIn() = 0;
  virtual void ShowLoggedOut() = 0;

  // ---- the reader ----
  // The selected reader's serial number; nothing when no reader is selected.
  virtual std::optional<std::string> ReaderSerial() = 0;
  // Lists the readers afresh and selects the first: its serial number, or nothing when no
  // reader is attached.
  virtual std::optional<std::string> SelectReader() = 0;

  // ---- the platform ----
  virtual void MessageBeep(unsigned type) = 0;
  // A top-most message box with the error icon, titled "Error", without owner; returns when
  // it has been answered.
  virtual void ErrorBox(const std::string& text) = 0;
  // Posts the quit message: the program ends.
  virtual void Quit() = 0;
};

}  // namespace service
