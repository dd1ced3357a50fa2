#pragma once
// The three conversations with the central service, each run through an exchange that is
// handed in: the sensor check, the operator pattern fetch and the failed-login report.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "estacion.h"
#include "mensaje.h"
#include "persona.h"
#include "serv.h"
#include "serv_list.h"

// Runs one exchange of `message` with the service, handing each complete response to its
// ParseResp, and returns its exit code: 0 answered, 1 cancelled by the user, 2 no answer in
// time, 3 no connection.
using RunExchangeFn = std::function<int(CMensaje&, int timeoutSeconds, const char* title)>;

// The sensor check's result when the service refused.
inline constexpr int kRefused = 4;
// Title of every exchange.
inline constexpr const char* kExchangeTitle = "DedalSvc";

// What the transactions need, handed in by the caller: they read no process-wide state.
struct CTxContext {
  CEstacion& Estacion;  // read for the headers and the requests; the sensor check writes it
  std::string& Params;  // the parameter text the sensor check replaces
  const CServList& Servers;
  const CServ* Proxy = nullptr;  // nullptr: direct
  std::string CgiName{};         // of the base in force
  std::string Passphrase{};      // envelope passphrase of the base in force; never traced
  int TimeOut = 30;              // seconds to wait for the service
  double SecLevel = 0;           // matching security level in force
  std::uint32_t LoginStamp = 0;  // the process's login time stamp
  RunExchangeFn RunExchange{};

  CMsgRoute Route(std::uint32_t stamp) const {
    return {CgiName, Servers, Proxy, Passphrase, stamp};
  }
};

// Sensor check: registers the reader and stores the station's settings into the station
// record and Params. Returns 0, the exchange's exit code (1 to 3), or kRefused after showing the
// service's message under "Error". A message that cannot be built gives 3, without exchange.
int DoCheckSensor(CTxContext& ctx);

// What the operator pattern fetch leaves for the operator login to finish.
struct CPatronFetch {
  int Code = 0;                 // the exchange's exit code, 3 when the message was not built
  std::int32_t Erc = 0;         // the service's error code (Code 0 only)
  std::string Message;          // its message text
  std::uint32_t Stamp = 0;      // the time stamp the request carried
  std::int32_t msExchange = 0;  // the exchange's duration
};

// The "Login" exchange for the Pais and RUT of `persona` and the station's InstSensor, with
// the login time stamp at 0 so that the request carries the current time. An accepted answer
// fills `persona`. Traces the exit code.
CPatronFetch FetchPatron(const CTxContext& ctx, CPersona& persona);

// Reports verification result `r` of `persona`; the outcome is ignored.
void ReportLoginFailure(const CTxContext& ctx, const CPersona& persona, int r);
