#pragma once
// The sensor check: registers this station's reader with the service and receives the
// station's settings.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mensaje.h"

inline constexpr std::uint8_t kKindCheck = 2;
inline constexpr std::string_view kNameCheck = "Check";

// What an accepted answer with error code 0 carries, in the order it is read.
struct CCheckAnswer {
  std::string Pais;        // text 1
  std::string InstSensor;  // text 2
  std::string Texto3;      // text 3
  std::string Texto4;      // text 4
  std::string Params;      // text 5: "key=value" lines
  std::string Uso;         // text 6
  int Tipo = 0;            // login mode byte
  std::string Rut;         // text 7
  bool fG = false;         // from the "Zentrava-Info: " value
  bool fL = false;
};

// Reader model, serial number, three empty texts and "SecLevel=%g" of the security level.
std::vector<std::uint8_t> CheckPayload(std::string_view modelo, std::string_view nroSerie,
                                       double secLevel);

// Flags G and L from a "Zentrava-Info: " value: a leading "G" sets G; then an "L" at the next
// position sets L.
void InfoFlags(std::string_view info, bool& fG, bool& fL);

class CMsgCheck : public CMensaje {
 public:
  // The request for the station's reader model and serial number.
  CMsgCheck(const CMsgRoute& route, const CEstacion& estacion, double secLevel,
            std::time_t now = std::time(nullptr));

  // Envelope first; a refusal (error code not 0) is accepted as it is. Otherwise all the
  // answer's fields must be there, else the answer is rejected and Answer() keeps what it held.
  bool ParseResp(CHttp& received) override;

  const CCheckAnswer& Answer() const { return answer_; }

 private:
  CCheckAnswer answer_;
};
