#pragma once
// The operator pattern fetch: the person record and enrolled fingerprints of the operator who
// is logging in.

#include <cstdint>
#include <string_view>
#include <vector>

#include "mensaje.h"
#include "persona.h"

inline constexpr std::uint8_t kKindLogin = 4;
inline constexpr std::string_view kNameLogin = "Login";
inline constexpr const char* kRoleOper = "Oper";

// Pais, the RUT's 12-character text, InstSensor and the role; a null role is one empty text.
std::vector<std::uint8_t> LoginPayload(std::string_view pais, const CRut& rut,
                                       std::string_view instSensor, const char* role);

class CMsgLogin : public CMensaje {
 public:
  // The request for the person's Pais and RUT and the station's InstSensor. An accepted answer
  // fills `persona`, which must outlive the message.
  CMsgLogin(const CMsgRoute& route, const CEstacion& estacion, CPersona& persona,
            const char* role = kRoleOper, std::time_t now = std::time(nullptr));

  // Envelope first; a refusal is accepted as it is, and so is a "not found" (the person record
  // stays as it was). Otherwise the whole record must be there: a short answer is rejected and
  // leaves the person record untouched.
  bool ParseResp(CHttp& received) override;

 private:
  CPersona& persona_;
};
