#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "rut.h"

// Number of station texts carried in the header of every message to the central service.
inline constexpr std::size_t kHeaderTextCount = 7;

// The one process-wide description of this workstation and of who is logged in at it. Created
// once at start-up; the session requests, the sensor check and the operator login write its
// fields directly, on the program's one thread.
class CEstacion {
 public:
  // A fresh record: the given program name and "%d.%d.%d" version text, everything else at its
  // initial value (nobody logged in, Pais "CHILE", reader model "FPR-gold", idRut "RUT").
  CEstacion(std::string programa, std::string version);

  // The seven header texts in their order: program version, Pais, InstSensor, RutOper (its
  // 12-character text), station IP, reader model, NroSerie. Copies, independent of the record.
  std::array<std::string, kHeaderTextCount> HeaderTexts() const;

  std::string Programa;                   // program name
  std::string Version;                    // program version text
  std::int32_t NroSesion = 0;             // seconds since 1970 at login; 0 when nobody is logged in
  CRut RutOper;                           // the logged-in operator
  std::string ModeloLector = "FPR-gold";  // reader model, never changed
  std::string NroSerie;                   // serial number of the selected reader
  std::string InstSensor;
  std::string Pais = "CHILE";
  std::string IpEstacion;  // first IPv4 address of the host name, dotted decimal
  std::string Texto3;      // station text 3 of the sensor check
  std::string Texto4;      // station text 4 of the sensor check
  std::string Uso;
  int Tipo = 0;               // login mode given by the sensor check
  std::string Rut;            // RUT the central service names for this station
  std::string NomOper;        // operator name
  std::string LastOper;       // remembered operator's RUT text
  int TipoRut = 0;            // kind of identity number; 0 is a RUT
  std::string idRut = "RUT";  // label shown before the identity number
  bool fG = false;            // flag G of the sensor check
  bool fL = false;            // flag L of the sensor check
};
