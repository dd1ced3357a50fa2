/*
 * Runs each conversation by building its message from the caller's context and handing it to the
 * supplied exchange function. The sensor check then copies the answer into the station record and
 * Params. The pattern fetch returns the exit code, the service's verdict and timing for the caller
 * to finish, and the failure report ignores its result.
 */
#include "transactions.h"

#include <strings.h>

#include "msg_check.h"
#include "msg_consulta.h"
#include "msg_login.h"
#include "params.h"
#include "platform/user_prompt.h"
#include "trace.h"

namespace {

// What a message that could not be built gives: as if no server could be reached.
constexpr int kNotSent = 3;
constexpr const char* kOdeName = "Z-Ode";

int Run(const CTxContext& ctx, CMensaje& msg) {
  // A message that was not built, or a missing exchange function, gives 3 with nothing sent.
  if (!msg.Ready() || !ctx.RunExchange) return kNotSent;
  return ctx.RunExchange(msg, ctx.TimeOut, kExchangeTitle);
}

}  // namespace

int DoCheckSensor(CTxContext& ctx) {
  CEstacion& est = ctx.Estacion;
  CMsgCheck msg(ctx.Route(ctx.LoginStamp), est, ctx.SecLevel);
  const int code = Run(ctx, msg);
  LogMsg("-->DoCheckSensor: erc=%d", code);
  // A non-zero exit code returns before the answer is read, so the station and Params stay
  // unchanged.
  if (code != 0) return code;

  if (msg.Erc() != 0) {
    platform::MessageBox(0, msg.Message(), "Error",
                         platform::MB_OK | platform::MB_ICONERROR | platform::MB_TOPMOST);
    return kRefused;
  }

  const CCheckAnswer& a = msg.Answer();
  // A case-insensitive match stores the canonical spelling, so "z-ode" becomes "Z-Ode"; any other
  // name is kept as received.
  est.InstSensor = strcasecmp(a.InstSensor.c_str(), kOdeName) == 0 ? kOdeName : a.InstSensor;
  LogMsg("-->SensorCheck RespData='%s'", a.Params.c_str());
  LogMsg("-->SensorCheck Req.Pais='%s'", a.Pais.c_str());
  ctx.Params = a.Params;
  est.Pais = a.Pais;
  est.Texto4 = a.Texto4;
  est.Texto3 = a.Texto3;
  est.Tipo = a.Tipo;
  est.Rut = a.Rut;
  est.Uso = a.Uso;
  est.fG = a.fG;
  est.fL = a.fL;

  // This runs after Params has been replaced, so it reads the new settings.
  ApplyTipoRut(ctx.Params, est);
  LogMsg("-->TipoRut=%d, idRut='%s'", est.TipoRut, est.idRut.c_str());
  LogMsg("-->Tipo=%d, Rut='%s', Uso='%s'", est.Tipo, est.Rut.c_str(), est.Uso.c_str());
  // A mode of 0 with a remembered last operator is treated as mode 2.
  if (est.Tipo == 0 && !est.LastOper.empty()) est.Tipo = 2;
  return 0;
}

CPatronFetch FetchPatron(const CTxContext& ctx, CPersona& persona) {
  // Stamp 0 makes the header carry the current time instead of the process's login stamp.
  CMsgLogin msg(ctx.Route(0), ctx.Estacion, persona);
  CPatronFetch out;
  out.Code = Run(ctx, msg);
  LogMsg("-->DoGetPatron: erc=%d", out.Code);
  out.Stamp = msg.Stamp();
  out.msExchange = msg.msExchange;
  // Erc and Message are filled only when answered; otherwise they stay 0 and empty.
  if (out.Code == 0) {
    out.Erc = msg.Erc();
    out.Message = msg.Message();
  }
  return out;
}

void ReportLoginFailure(const CTxContext& ctx, const CPersona& persona, int r) {
  CMsgConsulta msg(ctx.Route(ctx.LoginStamp), ctx.Estacion, persona, r);
  // The exit code is dropped, so a failed report never reaches the caller.
  Run(ctx, msg);
}
