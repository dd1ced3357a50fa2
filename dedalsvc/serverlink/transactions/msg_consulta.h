#pragma once
// The failed-login report: tells the service that an operator's fingerprint verification did
// not succeed. Its answer is read by the envelope alone.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mensaje.h"
#include "persona.h"

inline constexpr std::uint8_t kKindConsulta = 6;
inline constexpr const char* kConsultaReport = "WSCONSULTA2";

// The event code of a verification result: 1 (cancelled) "0005-0000", 4 (no match after three
// tries) "0001-0204", any other r "0001-" and r in four zero-padded digits.
std::string LoginFailureCode(int r);

// Pais, RUT text, InstSensor, an empty text, the report name, the event code, an empty text.
std::vector<std::uint8_t> ConsultaPayload(std::string_view pais, const CRut& rut,
                                          std::string_view instSensor, std::string_view code);

class CMsgConsulta : public CMensaje {
 public:
  // The report of verification result `r` for `persona` (kind 6, no name).
  CMsgConsulta(const CMsgRoute& route, const CEstacion& estacion, const CPersona& persona, int r,
               std::time_t now = std::time(nullptr));
};
