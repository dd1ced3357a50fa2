#pragma once
// The station-state record ("13") that answers a client's check.

#include <cstdint>
#include <vector>

namespace service {

class CSessionHost;

inline constexpr int kReplyStationState = 13;

// "13", NroSesion (int32), BaseMode, the byte 14, the version, station IP, reader model,
// NroSerie, InstSensor, Pais, RutOper (12 characters), operator name, LastOper, station texts
// 4 and 3, SecLevel ("%g"), Params and the server list as zero-ended texts, then the bytes 4,
// EstadoCliente, NoKbd, G, L and 0.
std::vector<std::uint8_t> StationStateReply(CSessionHost& host);

}  // namespace service
