#pragma once
// The program's side of the session requests: the process-wide state they read and write, the
// notification icon, the reader and the platform's beep, message box and quit.

#include <cstdint>

#include "clases.h"
#include "session_host.h"

class CAppSession final : public service::CSessionHost {
 public:
  CEstacion& Estacion() override;
  CClases& Clases() override { return clases_; }
  double SecLevel() const override;

  std::string& IdServ() override;
  std::string& Params() override;
  std::uint8_t& EstadoCliente() override { return estadoCliente_; }
  void SetServerList(std::string_view text) override;
  std::string ServerList() const override;
  int BaseMode() const override;
  bool NoKbd() const override;
  bool RecordarOper() const override;
  void WriteLastOper(const std::string& rut) override;
  std::int32_t Now() const override;

  void ShowLoggedIn() override;
  void ShowLoggedOut() override;

  std::optional<std::string> ReaderSerial() override;
  std::optional<std::string> SelectReader() override;

  void MessageBeep(unsigned type) override;
  void ErrorBox(const std::string& text) override;
  void Quit() override;

 private:
  void ShowLogin(bool loggedIn);

  CClases clases_;                  // lives as long as the program's loop
  std::uint8_t estadoCliente_ = 0;  // the client's own state byte
};
