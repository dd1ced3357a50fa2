/*
 * Builds the failed-login report: the person's identity, the fixed report name and an event code
 * derived from the verification result. The service's answer is read by CMensaje alone.
 */
#include "msg_consulta.h"

#include <cstdio>

std::string LoginFailureCode(int r) {
  if (r == 1) return "0005-0000";
  if (r == 4) return "0001-0204";
  char code[32];
  // The precision pads r to four digits: r 7 gives "0001-0007", and r 12345 gives "0001-12345".
  std::snprintf(code, sizeof code, "0001-%.04d", r);
  return code;
}

std::vector<std::uint8_t> ConsultaPayload(std::string_view pais, const CRut& rut,
                                          std::string_view instSensor, std::string_view code) {
  std::vector<std::uint8_t> payload;
  AppendText(payload, pais);
  AppendText(payload, rut.Text());
  AppendText(payload, instSensor);
  AppendText(payload, {});
  AppendText(payload, kConsultaReport);
  AppendText(payload, code);
  AppendText(payload, {});
  return payload;
}

// The name is empty, so the header carries no message name.
CMsgConsulta::CMsgConsulta(const CMsgRoute& route, const CEstacion& estacion,
                           const CPersona& persona, int r, std::time_t now)
    : CMensaje(route, estacion, kKindConsulta, {},
               ConsultaPayload(persona.Pais, persona.Rut, persona.InstSensor, LoginFailureCode(r)),
               now) {}
