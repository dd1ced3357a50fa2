#pragma once
// The operator login at start-up: who operates the workstation, by the login mode the sensor
// check stored in the station record. The operator's RUT comes from the remembered operator,
// from the service or from a RUT dialog; the operator's record and enrolled fingers come from the
// service ("Login"); the operator proves it with a finger in the verification dialog. Failed
// verifications are reported to the service.
//
// The program hands in everything the login reads and writes: the station record, the person
// record, the transactions' context (whose LoginStamp is the process's login time stamp), the
// security level, the dialogs' settings and two callbacks. Nothing here reads the program's
// configuration or its process-wide state.

#include <functional>
#include <string>

#include "dlg_verifica.h"
#include "estacion.h"
#include "persona.h"
#include "transactions.h"

namespace ui {

struct CLoginSettings {
  int NoKbd = 0;                         // non-zero: the keypad RUT dialog (CDlgRut2)
  double SecLevel = 0;                   // matching level of the verification
  verifica::CVerificaSettings Verifica;  // offsets and finger order; idRut is the station's
  // Writes the remembered operator's RUT text ([Login] LastOper of the configuration file).
  std::function<void(const std::string&)> WriteLastOper;
  // The template passphrase's second step (the received templates are read under it).
  std::function<void()> CompletePassphrase;
};

class COperatorLogin {
 public:
  // Results beyond the exchange's codes (1 to 3) and the verification's (0, 1, 4).
  static constexpr int kTerminado = 5;  // "Terminar" in the RUT dialog
  static constexpr int kRefused = 4;    // the service answered "Login" with an error

  // Everything given must outlive the object.
  COperatorLogin(CEstacion& estacion, CPersona& persona, CTxContext& tx, CLoginSettings settings);

  // By the station's login mode Tipo: 0 when an operator is logged in (RutOper names it) or no
  // login is required (Tipo outside 0 to 4); otherwise kTerminado, the exchange's code, 4
  // (refused, or three mismatches), 1 (verification cancelled) or another verification result.
  int DoLogin();
  // The "Login" transaction for the person's Pais and Rut: 0 with the person filled (name and
  // fingers cleared first, so an unknown RUT leaves none), the exchange's code, or kRefused
  // after the service's message was shown under "Error". The login stamp is 0 while the request
  // runs and the request's stamp after an accepted answer.
  int DoGetPatron();
  // The verification dialog on the person, inside the driver's matching contexts: 0 verified,
  // 1 cancelled, 4 no match after three tries (said in a message box).
  int DoVerificaOper();
  // The RUT dialog (CDlgRut2 with NoKbd, else CDlgRut) titled "DdLogin": 0 with the entered RUT
  // in the person and RutOper, or kTerminado.
  int RutDialog();

 private:
  // Failed verification `r`, reported to the service.
  void ReportFailure(int r);
  // The operator's RUT into the person and RutOper, with the station's Pais and InstSensor
  // that the "Login" request carries.
  void NameOperator(const CRut& rut);
  void NameOperator(const std::string& rutText);  // parsed with CRut::Set
  // Modes 3 and 4 forget a remembered operator.
  void ClearLastOper();

  CEstacion& est_;
  CPersona& persona_;
  CTxContext& tx_;
  CLoginSettings settings_;
};

}  // namespace ui
