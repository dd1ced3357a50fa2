#pragma once
// The operator being logged in: filled by the operator login and the "Login" answer, read by the
// verification dialog. One record for the life of the process.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rut.h"

// Most finger entries a person record holds; an answer announcing more is read as this many.
inline constexpr std::size_t kMaxDedos = 10;

struct CDedo {
  std::string Dedo;  // the finger's number in decimal digits
  std::string DedoTexto1;
  CRut Rut;
  std::string DedoTexto2;
  std::string DedoTexto3;
  std::string DedoTexto4;
  std::string DedoTexto5;
  // 4-byte little-endian length, the template bytes and one zero byte; empty when the answer
  // carried no template for this finger.
  std::vector<std::uint8_t> Template;

  // A finger the operator may place.
  bool HasTemplate() const { return !Template.empty(); }

  bool operator==(const CDedo&) const = default;
};

// Intentionally copyable: the "Login" reader fills a copy and keeps it only when the whole
// answer was there.
struct CPersona {
  std::string Pais;
  CRut Rut;
  std::string InstSensor;
  std::string Nombre;
  std::string Texto1;
  std::string Sexo;
  std::string Texto2;
  std::string Texto3;
  int nDedos = 0;  // entries of Dedos in use, 0 to kMaxDedos
  std::array<CDedo, kMaxDedos> Dedos;
  int fError = 0;  // 1 when the service refused the "Login" request
  std::string ErrorText;
  std::int32_t msExchange = 0;  // duration of the "Login" exchange in milliseconds

  bool operator==(const CPersona&) const = default;
};

// The process's one person record.
CPersona& Persona();
