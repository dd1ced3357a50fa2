/*
 * Builds the station record and copies its seven header texts in the fixed order the message
 * header needs.
 */
#include "estacion.h"

#include <utility>

CEstacion::CEstacion(std::string programa, std::string version)
    : Programa(std::move(programa)), Version(std::move(version)) {}

std::array<std::string, kHeaderTextCount> CEstacion::HeaderTexts() const {
  return {Version,    Pais,         InstSensor, std::string(RutOper.Text()),
          IpEstacion, ModeloLector, NroSerie};
}
