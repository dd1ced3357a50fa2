#pragma once
// The application core's process-wide state: what start-up sets and later parts read.

#include <array>
#include <memory>
#include <string>

#include "estacion.h"

struct CAppUi;  // icons and the notification icon (app_ui.h)

struct CAppState {
  CAppState();
  ~CAppState();
  CAppState(const CAppState&) = delete;
  CAppState& operator=(const CAppState&) = delete;

  // From the command line and LoadParams.
  bool fNoLogin = false;
  bool fRecordarOper = false;  // the operator's RUT is remembered in zentrava.ini
  int xDelta = 0;              // offsets of the operator dialogs, in pixels
  int yDelta = 0;
  int NoKbd = 0;                  // non-zero: the on-screen keypad RUT dialog
  std::string PortText = "9002";  // listening port: a number or a TCP service name
  int IconBaseMode = 0;           // the base that chooses the normal icon
  std::string InstallName;        // "Z-Ode", compared by the sensor check

  // The station record, created by AppBegin and kept to the end of the process.
  std::unique_ptr<CEstacion> Estacion;
  std::string idServ;     // the server shown in the icon's tooltip
  double SecLevel = 0.0;  // the matching security level in force

  // Finger number 0..9 of a person record to its place in the hands picture.
  std::array<int, 10> FingerOrder{};
  bool fSocketsStarted = false;

  // Loaded by AppBegin, released by AppEnd (while the GUI still exists).
  std::unique_ptr<CAppUi> Ui;
};

// The one application state of the process.
CAppState& App();
