/*
 * Builds the sensor-check request from the station's reader model, serial number and security
 * level. It reads an accepted answer into a fresh CCheckAnswer and stores it only once every field
 * has been read.
 */
#include "msg_check.h"

#include <cstdio>

std::vector<std::uint8_t> CheckPayload(std::string_view modelo, std::string_view nroSerie,
                                       double secLevel) {
  std::vector<std::uint8_t> payload;
  AppendText(payload, modelo);
  AppendText(payload, nroSerie);
  for (int i = 0; i < 3; ++i)
    AppendText(payload, {});
  char level[64];
  // %g prints a level of 3 as "SecLevel=3" and a level of 0.5 as "SecLevel=0.5".
  std::snprintf(level, sizeof level, "SecLevel=%g", secLevel);
  AppendText(payload, level);
  return payload;
}

void InfoFlags(std::string_view info, bool& fG, bool& fL) {
  std::size_t i = 0;
  // "GL" sets both flags, "L" alone sets only fL, and "LG" sets only fL. The flags are only ever
  // set here, never cleared.
  if (i < info.size() && info[i] == 'G') {
    fG = true;
    ++i;
  }
  if (i < info.size() && info[i] == 'L') fL = true;
}

CMsgCheck::CMsgCheck(const CMsgRoute& route, const CEstacion& estacion, double secLevel,
                     std::time_t now)
    : CMensaje(route, estacion, kKindCheck, kNameCheck,
               CheckPayload(estacion.ModeloLector, estacion.NroSerie, secLevel), now) {}

bool CMsgCheck::ParseResp(CHttp& received) {
  if (!CMensaje::ParseResp(received)) return false;
  if (Erc() != 0) return true;
  CCheckAnswer a;
  // The mode arrives as one byte and is widened into the int field after all reads succeed.
  std::uint8_t tipo = 0;
  if (!ReadText(a.Pais) || !ReadText(a.InstSensor) || !ReadText(a.Texto3) || !ReadText(a.Texto4) ||
      !ReadText(a.Params) || !ReadText(a.Uso) || !ReadByte(tipo) || !ReadText(a.Rut))
    return false;
  a.Tipo = tipo;
  // The flags come from a header of the response, not from the envelope.
  InfoFlags(received.InfoValue(), a.fG, a.fL);
  answer_ = std::move(a);
  return true;
}
