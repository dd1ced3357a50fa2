/*
 * Builds the station-state reply as one byte vector. It holds the two-character reply code, the
 * session number as four bytes with the lowest first, two single bytes, and a run of zero-ended
 * texts taken from the station record and the session host, then five flag bytes and a final zero.
 */
#include "station_state.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "estacion.h"
#include "session_host.h"

namespace service {

std::vector<std::uint8_t> StationStateReply(CSessionHost& host) {
  const CEstacion& e = host.Estacion();
  std::vector<std::uint8_t> out;
  auto byte = [&](int b) { out.push_back(static_cast<std::uint8_t>(b)); };
  auto text = [&](std::string_view s) {
    // Without the cut, a text holding a zero would put two terminators into the record.
    s = s.substr(0, s.find('\0'));  // a text ends at its first zero byte, as the client reads it
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  };
  char code[4];
  // "%02d" of 13 gives "13" plus a terminator, which fits the 4-byte buffer; only the two digits
  // are copied.
  std::snprintf(code, sizeof code, "%02d", kReplyStationState);
  out.insert(out.end(), code, code + 2);
  // The cast to uint32 sends a negative session number as its two's-complement bytes; 0x01020304
  // goes out as 04 03 02 01.
  const auto nro = static_cast<std::uint32_t>(e.NroSesion);
  for (int i = 0; i < 4; ++i)
    byte(static_cast<int>(nro >> (8 * i) & 0xFF));
  byte(host.BaseMode());
  byte(14);
  text(e.Version);
  text(e.IpEstacion);
  text(e.ModeloLector);
  text(e.NroSerie);
  text(e.InstSensor);
  text(e.Pais);
  text(e.RutOper.Text());
  text(e.NomOper);
  text(e.LastOper);
  text(e.Texto4);
  text(e.Texto3);
  char level[32];
  // "%g" keeps at most six significant digits: 0.0001 gives "0.0001" and 1e-7 gives "1e-07".
  std::snprintf(level, sizeof level, "%g", host.SecLevel());
  text(level);
  text(host.Params());
  text(host.ServerList());
  byte(4);
  byte(host.EstadoCliente());
  byte(host.NoKbd() ? 1 : 0);
  byte(e.fG ? 1 : 0);
  byte(e.fL ? 1 : 0);
  byte(0);
  return out;
}

}  // namespace service
