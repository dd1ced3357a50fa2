// The request dispatcher: the request-code table and the requests it reads itself.

#include <cstdio>

#include "addrut_request.h"
#include "autentica.h"
#include "driver.h"
#include "register.h"
#include "requests.h"
#include "server.h"
#include "service_messages.h"
#include "session_host.h"
#include "trace.h"
#include "verify.h"

namespace service {
namespace {

// These are the codes DoCommand drops after a trace line: anything outside 3..19, plus 5, 15 and
// 16. A non-numeric code reads as 0 and "-1" reads as -1, so both land here.
bool HasNoHandler(int k) {
  return k < 3 || k > 19 || k == 5 || k == 15 || k == 16;
}

}  // namespace

void CServer::DoCommand(std::span<const std::uint8_t> payload) {
  // A payload under two bytes has no whole code; it is dropped with no trace and no reply, since
  // RequestCode needs both bytes.
  if (payload.size() < 2) return;
  int k = RequestCode(payload);
  LogMsg("-->DedalSvc: DoCommand, n=%d, k=%d", static_cast<int>(payload.size()), k);
  if (HasNoHandler(k)) {
    LogMsg("--> DedalSrv: recibido evento %d", k);
    return;
  }
  switch (k) {
    case kCmdVerify:
      DoReqVerify(payload);
      break;
    case kCmdRegister:
      DoReqRegister(payload);
      break;
    case kCmdAutentica:
      DoReqAutentica(payload);
      break;
    case kReqAddRut:
      DoReqAddRut(payload);
      break;
    case 6:
    case 9:
      break;  // accepted and ignored; the current command stays
    // Code 13 closes the main window, not just this connection; see ReqQuit.
    case 13:
      ReqQuit();
      break;
    case kReqCheck:
      DoReqCheck(payload);
      break;
    case kReqLogin:
      DoReqLogin(payload);
      break;
    case kReqLogout:
      DoReqLogout(payload);
      break;
    case kReqBeep:
      DoReqBeep(payload);
      break;
    case kReqUpdInfo:
      DoReqUpdInfo(payload);
      break;
    case kCmdProc:
      DoRerqProc(payload);
      break;
    case 19:
      DoReqConvertPatron(payload);
      break;
    default:
      // Codes without a handler were answered above; nothing else reaches here.
      NotHandled(k);
      break;
  }
}

void CServer::NotHandled(int k) {
  LogMsg("--> DedalSrv: recibido evento %d", k);
}

// The refusal's payload is kReplyError as two digits, then "Error" and the number, for example
// -101 for a verify payload under its 28 fixed bytes. The reason goes only to the trace.
void CServer::Refuse(int k, int erc, const char* reason) {
  LogMsg("[CServer.DoCommand] k=%d rechazada: %s", k, reason);
  char text[32];
  std::snprintf(text, sizeof text, "%02dError %d", kReplyError, erc);
  sock_.XmtFrame(std::string(text));
}

void CServer::DoReqVerify(std::span<const std::uint8_t> payload) {
  auto parsed = ParseVerifyRequest(payload);
  // A refused request gets its error reply and builds no command.
  if (!parsed.Request) return Refuse(kCmdVerify, parsed.Erc, parsed.Reason);
  const VerifyRequest& req = *parsed.Request;
  // A level of 0 or NaN in the request means the driver's default: SecLevel 0.0 with DefSecLevel
  // 2.5 gives 2.5.
  double level = EffectiveSecLevel(req.SecLevel, Driver().DefSecLevel);
  LogMsg("------>Req->SecLevel=%g, d=%g", req.SecLevel, level);
  CVerify& verify = NewCommand<CVerify>();
  verify.SecLevel = level;
  verify.Width = static_cast<int>(req.Width);
  verify.Height = static_cast<int>(req.Height);
  verify.fInTSSesion = req.fInTSSesion;
  verify.LoadTemplates(req.nTemplates, req.TemplateBytes);
}

void CServer::DoReqRegister(std::span<const std::uint8_t> payload) {
  auto parsed = ParseRegisterRequest(payload);
  if (!parsed.Request) return Refuse(kCmdRegister, parsed.Erc, parsed.Reason);
  const RegisterRequest& req = *parsed.Request;
  CRegister& reg = NewCommand<CRegister>();
  reg.Width = static_cast<int>(req.Width);
  reg.Height = static_cast<int>(req.Height);
  reg.fInTSSesion = req.fInTSSesion;
}

void CServer::DoReqAutentica(std::span<const std::uint8_t> payload) {
  auto parsed = ParseAutenticaRequest(payload);
  if (!parsed.Request) return Refuse(kCmdAutentica, parsed.Erc, parsed.Reason);
  // Without session state there is no program level or class list to build on. The request is
  // traced and dropped, and unlike Refuse, nothing is sent back.
  if (!session_) {
    LogMsg("[CServer.DoCommand] k=%d rechazada: %s", kCmdAutentica, "sin estado del programa");
    return;
  }
  const AutenticaRequest& req = *parsed.Request;
  // Here the fallback is the session's program level, not the driver default used by DoReqVerify.
  const double level = EffectiveSecLevel(req.SecLevel, session_->SecLevel());
  CAutentica& autentica = NewCommand<CAutentica>(session_->Clases());
  LogMsg("-->DoReqAutentica: fInTSSesion=%d", static_cast<int>(req.fInTSSesion));
  autentica.SetParams(level, static_cast<int>(req.Width), static_cast<int>(req.Height), req.Clase,
                      req.fInTSSesion);
}

// The message is posted, not sent, so the main window handles it only after this request's handler
// has returned.
void CServer::ReqQuit() {
  LogMsg("-->DedalSvc: REQ_Quit, hParent=%.08X", hParent_);
  platform::PostMessage(hParent_, platform::WM_CLOSE, kCloseByClient, 0);
}

}  // namespace service
