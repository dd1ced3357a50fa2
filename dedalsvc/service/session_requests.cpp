// The session requests of a client: check, login, information update, logout and beep.

#include <string>

#include "estacion.h"
#include "params.h"
#include "request_reader.h"
#include "requests.h"
#include "server.h"
#include "session_host.h"
#include "station_state.h"
#include "trace.h"

namespace service {
namespace {

// The acknowledgement with the session number: "11" and NroSesion as a little-endian int32.
std::vector<std::uint8_t> AckWithSession(std::int32_t nroSesion) {
  // Casting to unsigned first keeps the shifts defined for negative numbers. For example,
  // 0x01020304 is sent as "11" followed by the bytes 04 03 02 01.
  const auto n = static_cast<std::uint32_t>(nroSesion);
  return {'1',
          '1',
          static_cast<std::uint8_t>(n & 0xFF),
          static_cast<std::uint8_t>(n >> 8 & 0xFF),
          static_cast<std::uint8_t>(n >> 16 & 0xFF),
          static_cast<std::uint8_t>(n >> 24 & 0xFF)};
}

}  // namespace

// Each session handler starts here. With no program state the request is only traced and the
// client gets no reply at all.
bool CServer::HasSession(int k) {
  if (session_) return true;
  LogMsg("[CServer.DoCommand] k=%d rechazada: sin estado del programa", k);
  return false;
}

void CServer::LogoutReset() {
  CEstacion& e = session_->Estacion();
  session_->IdServ().clear();
  e.Pais.clear();
  e.InstSensor.clear();
  e.NroSesion = 0;
  e.RutOper = CRut();
}

void CServer::DoReqCheck(std::span<const std::uint8_t> payload) {
  if (!HasSession(kReqCheck)) return;
  CEstacion& e = session_->Estacion();
  // "10" alone reads its flag as the zero byte after the payload: a logout.
  CRequestReader in(payload, 2);
  const std::uint8_t flag = in.Byte();
  LogMsg("-->DoReqCheck: NroSesion=%d,*p=%d", e.NroSesion,
         static_cast<int>(static_cast<signed char>(flag)));
  // If the reader is missing or has no serial, the session is logged out and a reader is selected
  // afresh before the check goes on.
  std::optional<std::string> serial = session_->ReaderSerial();
  if (!serial || serial->empty()) {
    LogMsg("-->Perdimos el Lector??");
    LogoutReset();
    session_->ShowLoggedOut();
    serial = session_->SelectReader();
    // The station's serial follows the reader now selected.
    if (serial) e.NroSerie = *serial;
  }
  // When there is still no serial, the connection is aborted first, and the program quits only
  // after the error box has been answered.
  if (!serial || serial->empty()) {
    sock_.Abort(serial ? "lector sin NroSerie" : "sin lector");
    session_->ErrorBox(serial ? "Lector conectado no tiene NroSerie !!!"
                              : "No hay Lector conectado a la PC");
    session_->Quit();
    return;
  }
  // Any flag other than a space ends the session, including the zero byte of a bare "10". The
  // station state is sent either way.
  if (flag != ' ') {
    LogoutReset();
    session_->ShowLoggedOut();
  }
  sock_.XmtFrame(StationStateReply(*session_));
  // An empty station serial ends the program, after the state reply has been queued.
  if (e.NroSerie.empty()) session_->Quit();
}

void CServer::DoReqLogin(std::span<const std::uint8_t> payload) {
  if (!HasSession(kReqLogin)) return;
  // Every field is read before any is stored: a short request changes nothing.
  CRequestReader in(payload, 2);
  const std::string idServ = in.Text();
  const std::string pais = in.Text();
  const std::string instSensor = in.Text();
  const std::string rutOper = in.Text();
  const std::string nomOper = in.Text();
  const std::string texto4 = in.Text();
  const std::string texto3 = in.Text();
  const std::string servers = in.Text();
  const std::string params = in.Text();
  const std::uint8_t estado = in.Byte();
  const std::uint8_t g = in.Byte();
  const std::uint8_t l = in.Byte();
  // Any field read past the end makes the reader short. The request is then refused with
  // kErcShortRequest before anything is stored.
  if (in.Short()) return Refuse(kReqLogin, kErcShortRequest, "campos incompletos");

  CEstacion& e = session_->Estacion();
  LogMsg("--> begin DoReqLogin");
  session_->IdServ() = idServ;
  LogMsg("-->idServ='%s'", session_->IdServ().c_str());
  e.Pais = pais;
  LogMsg("-->Pais='%s'", e.Pais.c_str());
  e.InstSensor = instSensor;
  LogMsg("-->InstSensor='%s'", e.InstSensor.c_str());
  // RutOper parses the client text, and LastOper below takes its parsed Text form rather than the
  // raw field.
  e.RutOper.Set(rutOper);
  if (session_->RecordarOper()) {
    // The parsed form only: the client's text could carry line breaks into zentrava.ini.
    e.LastOper = std::string(e.RutOper.Text());
    session_->WriteLastOper(e.LastOper);
  }
  LogMsg("-->RutOper='%s'", e.RutOper.c_str());
  e.NomOper = nomOper;
  e.Texto4 = texto4;
  e.Texto3 = texto3;
  session_->SetServerList(servers);
  session_->Params() = params;
  LogMsg("-->Cfg.Params: '%s'", session_->Params().c_str());
  session_->EstadoCliente() = estado;
  e.fG = g != 0;
  e.fL = l != 0;
  // This runs after Params has been replaced, so it reads the new parameters text.
  ApplyTipoRut(session_->Params(), e);
  // The session number is the current time in seconds. Two logins in the same second get the same
  // number.
  e.NroSesion = session_->Now();
  LogMsg("-->NroSesion=%d", e.NroSesion);
  sock_.XmtFrame(AckWithSession(e.NroSesion));
  session_->ShowLoggedIn();
}

void CServer::DoReqUpdInfo(std::span<const std::uint8_t> payload) {
  if (!HasSession(kReqUpdInfo)) return;
  CRequestReader in(payload, 2);
  const std::uint8_t estado = in.Byte();
  const std::string idServ = in.Text();
  if (in.Short()) return Refuse(kReqUpdInfo, kErcShortRequest, "campos incompletos");
  LogMsg("--> begin DoReqUpdInfo");
  session_->EstadoCliente() = estado;
  session_->IdServ() = idServ;
  // The update keeps the session: the acknowledgement repeats the current NroSesion, which is 0
  // after a logout.
  sock_.XmtFrame(AckWithSession(session_->Estacion().NroSesion));
}

void CServer::DoReqLogout(std::span<const std::uint8_t> /*payload: not read*/) {
  if (!HasSession(kReqLogout)) return;
  LogMsg("-->DoReqLogout");
  // The state is reset before the acknowledgement is queued and the icon changes.
  LogoutReset();
  sock_.XmtAck(kReplyAck);
  session_->ShowLoggedOut();
}

void CServer::DoReqBeep(std::span<const std::uint8_t> payload) {
  if (!HasSession(kReqBeep)) return;
  CRequestReader in(payload, 2);
  const auto type = static_cast<unsigned>(in.Int32());
  if (in.Short()) return Refuse(kReqBeep, kErcShortRequest, "falta el tipo de beep");
  // The client hears of it before the sound.
  sock_.XmtAck(kReplyAck);
  session_->MessageBeep(type);
}

}  // namespace service
