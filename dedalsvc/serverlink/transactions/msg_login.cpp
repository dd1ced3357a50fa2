/*
 * Builds the "Login" request from the person's Pais and RUT, the station's InstSensor and a role.
 * It reads the answer into a copy of the person record and assigns that copy back only when the
 * record and every finger entry are complete, so a short answer changes nothing.
 */
#include "msg_login.h"

#include <string>
#include <utility>

std::vector<std::uint8_t> LoginPayload(std::string_view pais, const CRut& rut,
                                       std::string_view instSensor, const char* role) {
  std::vector<std::uint8_t> payload;
  AppendText(payload, pais);
  AppendText(payload, rut.Text());
  AppendText(payload, instSensor);
  // A null role still writes its zero byte, so the payload always holds four texts.
  AppendText(payload, role != nullptr ? std::string_view(role) : std::string_view());
  return payload;
}

CMsgLogin::CMsgLogin(const CMsgRoute& route, const CEstacion& estacion, CPersona& persona,
                     const char* role, std::time_t now)
    : CMensaje(route, estacion, kKindLogin, kNameLogin,
               LoginPayload(persona.Pais, persona.Rut, estacion.InstSensor, role), now),
      persona_(persona) {}

bool CMsgLogin::ParseResp(CHttp& received) {
  if (!CMensaje::ParseResp(received)) return false;
  if (Erc() != 0) return true;
  std::int32_t found = 0;
  if (!ReadInt32(found)) return false;
  // A zero "found" value means the person is unknown: the answer is accepted and the record is
  // kept as it was.
  if (found == 0) return true;

  // Reads go into a copy, so a failure partway through leaves persona_ unchanged.
  CPersona p = persona_;
  std::string rut;
  std::uint8_t n = 0;
  if (!ReadText(p.Pais) || !ReadText(rut) || !ReadText(p.InstSensor) || !ReadText(p.Nombre) ||
      !ReadText(p.Texto1) || !ReadText(p.Sexo) || !ReadText(p.Texto2) || !ReadText(p.Texto3) ||
      !ReadByte(n))
    return false;
  p.Rut.Set(rut);
  // The byte counts as unsigned: 128 to 255 are above the limit too.
  p.nDedos = n > kMaxDedos ? static_cast<int>(kMaxDedos) : n;
  // Clearing all the slots drops finger entries left over from an earlier record beyond the new
  // count.
  p.Dedos = {};
  for (int i = 0; i < p.nDedos; ++i) {
    CDedo& d = p.Dedos[static_cast<std::size_t>(i)];
    // Each finger's RUT reuses the rut buffer and is set into the finger's own CRut.
    if (!ReadText(d.Dedo) || !ReadText(d.DedoTexto1) || !ReadText(rut) || !ReadText(d.DedoTexto2) ||
        !ReadText(d.DedoTexto3) || !ReadText(d.DedoTexto4) || !ReadText(d.DedoTexto5) ||
        !ReadBlob(d.Template))
      return false;
    d.Rut.Set(rut);
  }
  persona_ = std::move(p);
  return true;
}
