/*
 * Runs the operator login by the station's mode, chaining the RUT dialog, the "Login" fetch of the
 * operator's record and the fingerprint verification; a non-zero result from a step generally ends
 * the login with that result. The station record, the person record and the transaction context
 * are shared by reference and updated as steps succeed. NameOperator puts the RUT in both records
 * before the fetch, and the fetch fills the person and the station's NomOper. A successful mode-2
 * login through the RUT dialog remembers the RUT through the WriteLastOper callback.
 */
#include "operator_login.h"

#include <QPixmap>

#include <memory>
#include <utility>

#include "artwork.h"
#include "dlg_rut.h"
#include "dlg_rut2.h"
#include "driver.h"
#include "platform/user_prompt.h"
#include "trace.h"

namespace ui {
namespace {

constexpr unsigned kErrorBox = platform::MB_TOPMOST | platform::MB_ICONERROR;
constexpr const char* kRutTitle = "DdLogin";
constexpr const char* kVerificaTitle = "DedalSvc";
constexpr const char* kNotRegistered = "Ud no est\xE1 registrado en la base Zentrava!";

// What the "Login" answer fills. Cleared before each request: an answer that finds nobody
// leaves the record as it is, and it must not keep the previous operator's fingers for the RUT
// just typed.
void ClearAnswer(CPersona& p) {
  p.Nombre.clear();
  p.Texto1.clear();
  p.Sexo.clear();
  p.Texto2.clear();
  p.Texto3.clear();
  p.nDedos = 0;
  p.Dedos = {};
  p.fError = 0;
  p.ErrorText.clear();
}

}  // namespace

COperatorLogin::COperatorLogin(CEstacion& estacion, CPersona& persona, CTxContext& tx,
                               CLoginSettings settings)
    : est_(estacion), persona_(persona), tx_(tx), settings_(std::move(settings)) {}

int COperatorLogin::DoLogin() {
  LogMsg("-->DoLogin: Tipo=%d", est_.Tipo);
  switch (est_.Tipo) {
    case 0:
    case 1: {
      // Modes 0 and 1 always ask for the RUT.
      if (int r = RutDialog()) return r;
      if (int r = DoGetPatron()) return r;
      const int r = DoVerificaOper();
      if (r != 0) ReportFailure(r);
      return r;
    }
    case 2: {
      NameOperator(est_.LastOper);
      // A failed fetch or a cancel of the remembered operator goes on to the RUT dialog.
      if (!persona_.Rut.IsEmpty() && DoGetPatron() == 0) {
        const int r = DoVerificaOper();
        if (r == 0) return 0;
        ReportFailure(r);
        if (r != 1) return r;
      }
      if (int r = RutDialog()) return r;
      if (int r = DoGetPatron()) return r;
      const int r = DoVerificaOper();
      if (r == 0) {
        const std::string rut(persona_.Rut.Text());
        // Only a RUT verified after the dialog is written back; a successful login of the
        // remembered operator leaves the setting as it is.
        if (settings_.WriteLastOper) settings_.WriteLastOper(rut);
        est_.LastOper = rut;
      } else {
        ReportFailure(r);
      }
      return r;
    }
    case 3: {
      // Mode 3 verifies the station's own RUT with no dialog, and forgets any remembered operator
      // whatever the result.
      NameOperator(est_.Rut);
      if (int r = DoGetPatron()) return r;
      const int r = DoVerificaOper();
      if (r != 0) ReportFailure(r);
      ClearLastOper();
      return r;
    }
    case 4:
      NameOperator(est_.Rut);
      // Mode 4 takes the station's RUT without verification, and the operator's name from Uso.
      est_.NomOper = est_.Uso;
      ClearLastOper();
      return 0;
    default:
      return 0;  // no operator login for this station
  }
}

int COperatorLogin::RutDialog() {
  std::unique_ptr<CRutEntry> dlg;
  // A non-zero NoKbd picks the keypad version.
  if (settings_.NoKbd != 0)
    dlg = std::make_unique<CDlgRut2>();
  else
    dlg = std::make_unique<CDlgRut>();
  dlg->TipoRut = est_.TipoRut;
  dlg->idRut = est_.idRut;
  dlg->SetBanner(QPixmap::fromImage(artwork::Banner()));
  const int r = dlg->DoModal(kRutTitle);
  // Terminar, or any other result that is not an accept, is returned unchanged and leaves the RUT
  // records as they were.
  if (r != CRutEntry::kAceptado) return r;
  NameOperator(dlg->Rut());
  LogMsg("-->dlg.Rut='%s', RutOper='%s'", std::string(persona_.Rut.Text()).c_str(),
         std::string(est_.RutOper.Text()).c_str());
  return r;
}

int COperatorLogin::DoGetPatron() {
  tx_.LoginStamp = 0;  // the request carries the current time
  ClearAnswer(persona_);
  const CPatronFetch fetch = FetchPatron(tx_, persona_);
  // A failed exchange returns its code before the passphrase step, so CompletePassphrase runs only
  // once an answer has arrived.
  if (fetch.Code != 0) return fetch.Code;
  if (settings_.CompletePassphrase) settings_.CompletePassphrase();
  // Erc is the service's refusal: the message is kept in the person record as well as shown, and
  // the login stamp stays 0.
  if (fetch.Erc != 0) {
    persona_.fError = 1;
    persona_.ErrorText = fetch.Message;
    platform::MessageBox(0, fetch.Message, "Error", kErrorBox);
    return kRefused;
  }
  tx_.LoginStamp = fetch.Stamp;
  est_.NomOper = persona_.Nombre;
  persona_.msExchange = fetch.msExchange;
  return 0;
}

int COperatorLogin::DoVerificaOper() {
  Driver().GetContext();
  int r;
  {
    verifica::CVerificaSettings settings = settings_.Verifica;
    settings.idRut = est_.idRut;
    // The dialog lives in this scope so it is destroyed before the driver's context is freed. The
    // settings are copied, so the station's idRut does not change the shared settings_.
    verifica::CDlgVerifica dlg(persona_, settings_.SecLevel, std::move(settings));
    r = dlg.DoModal(kVerificaTitle);
  }
  Driver().FreeContext();
  // Only the results other than verified and cancelled, such as 4 after three mismatches, get the
  // message box.
  if (r != verifica::CDlgVerifica::kVerified && r != verifica::CDlgVerifica::kCancelled)
    platform::MessageBox(0, kNotRegistered, "Error", kErrorBox);
  return r;
}

void COperatorLogin::ReportFailure(int r) {
  ReportLoginFailure(tx_, persona_, r);
}

void COperatorLogin::NameOperator(const CRut& rut) {
  persona_.Rut = rut;
  persona_.InstSensor = est_.InstSensor;
  persona_.Pais = est_.Pais;
  est_.RutOper = rut;
}

void COperatorLogin::NameOperator(const std::string& rutText) {
  CRut rut;
  rut.Set(rutText);
  NameOperator(rut);
}

void COperatorLogin::ClearLastOper() {
  // The setting is written only when there was an operator to forget, so repeated mode 3 or 4
  // logins do not rewrite it.
  if (est_.LastOper.empty()) return;
  est_.LastOper.clear();
  if (settings_.WriteLastOper) settings_.WriteLastOper("");
}

}  // namespace ui
