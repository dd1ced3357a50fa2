#pragma once
// The replies to the session requests read for people: the station-state record ("13") that
// answers a check, and the acknowledgement with the session number ("11" and an int32). Every
// field is taken only after the payload was found to hold it; nothing past the payload is read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace dedalctl {

struct StationState {
  std::int32_t NroSesion = 0;
  std::uint8_t BaseMode = 0;
  std::uint8_t Mark14 = 0;  // always 14
  std::string Version, Ip, Model, NroSerie, InstSensor, Pais, RutOper, NomOper, LastOper, Texto4,
      Texto3, SecLevel, Params, Servers;
  std::uint8_t Mark4 = 0;  // always 4
  std::uint8_t EstadoCliente = 0;
  std::uint8_t NoKbd = 0;
  std::uint8_t G = 0;
  std::uint8_t L = 0;
  std::uint8_t Mark0 = 0;  // always 0
};

// The fields of a "13" payload; nothing when it is short, a text runs to the end without its
// zero byte, or bytes follow the last field.
std::optional<StationState> DecodeStationState(std::span<const std::uint8_t> payload);

// The session number of a 6-byte "11"; nothing for any other payload.
std::optional<std::int32_t> AckSession(std::span<const std::uint8_t> payload);

// One line per field of a "13" record, "   name: value", texts with bytes outside printable
// ASCII escaped as \xNN.
std::string DescribeStationState(const StationState& s);

}  // namespace dedalctl
