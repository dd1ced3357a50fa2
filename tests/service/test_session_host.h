/*
 * Implements the service's session host over public fields that tests set and then read back. Each
 * query returns one of these fields and each action only counts or records its call. SelectReader
 * copies `attached` into `selected`, so a fresh selection changes what later ReaderSerial calls
 * return. MessageBeep runs the onBeep hook before recording the beep type, so a hook sees the
 * state from before that beep.
 */
#pragma once
// A session host for the service's tests: the program's state as plain fields, and a record of
// what the service asked of the icon, the reader and the platform.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clases.h"
#include "estacion.h"
#include "serv_list.h"
#include "session_host.h"

namespace servicetest {

class TestSessionHost final : public service::CSessionHost {
 public:
  CEstacion& Estacion() override { return estacion; }
  CClases& Clases() override { return clases; }
  double SecLevel() const override { return secLevel; }
  std::string& IdServ() override { return idServ; }
  std::string& Params() override { return params; }
  std::uint8_t& EstadoCliente() override { return estado; }
  void SetServerList(std::string_view text) override {
    // Entries too long to keep are skipped rather than kept.
    servers.Parse(text, CServList::LongItem::kSkip);
  }
  std::string ServerList() const override { return servers.Report(); }
  int BaseMode() const override { return baseMode; }
  bool NoKbd() const override { return noKbd; }
  bool RecordarOper() const override { return recordarOper; }
  void WriteLastOper(const std::string& rut) override { lastOperWrites.push_back(rut); }
  std::int32_t Now() const override { return now; }
  void ShowLoggedIn() override { ++shownLoggedIn; }
  void ShowLoggedOut() override { ++shownLoggedOut; }
  std::optional<std::string> ReaderSerial() override { return selected; }
  // Counts the call and copies `attached` into `selected`, even when `attached` has no value.
  std::optional<std::string> SelectReader() override {
    ++selects;
    selected = attached;
    return selected;
  }
  void MessageBeep(unsigned type) override {
    if (onBeep) onBeep();
    beeps.push_back(type);
  }
  void ErrorBox(const std::string& text) override { boxes.push_back(text); }
  void Quit() override { ++quits; }

  CEstacion estacion{"DedalSvc", "1.2.3"};
  CClases clases;
  double secLevel = 1e-5;
  std::string idServ;
  std::string params;
  std::uint8_t estado = 0;
  CServList servers;
  int baseMode = 0;
  bool noKbd = false;
  bool recordarOper = false;
  std::vector<std::string> lastOperWrites;
  // A fixed second used as the session number; tests add to it to move time forward.
  std::int32_t now = 1700000000;
  int shownLoggedIn = 0;
  int shownLoggedOut = 0;
  std::optional<std::string> selected = "V0001";  // the selected reader's serial
  std::optional<std::string> attached = "V0001";  // what a fresh selection finds
  int selects = 0;
  std::function<void()> onBeep;
  std::vector<unsigned> beeps;
  std::vector<std::string> boxes;
  int quits = 0;
};

}  // namespace servicetest
