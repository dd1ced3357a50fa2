#pragma once
// What the simulator knows: the base passphrases and the template passphrase (from a secrets
// file), and the stations and persons of its configuration file, with every finger template
// already in its wire form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faults.h"

struct CSimStation {
  std::string Serial;  // the reader's NroSerie
  std::string Pais;
  std::string InstSensor;
  std::string Text3;
  std::string Text4;
  std::string Params;
  std::string Uso;
  std::uint8_t Tipo = 0;
  std::string Rut;
  std::optional<std::string> Info;  // the "Zentrava-Info: " value, when the station has one
  CFaults Faults;                   // command-line switches with the station's own over them
};

struct CSimFinger {
  std::string Dedo;
  std::string Texto1;
  std::string Rut;
  std::string Texto2, Texto3, Texto4, Texto5;
  std::vector<std::uint8_t> Wire;  // template cipher text; empty: the entry has no template
};

struct CSimPerson {
  std::string Pais;
  std::string Rut;
  std::string InstSensor;
  std::string Nombre;
  std::string Texto1;
  std::string Sexo;
  std::string Texto2;
  std::string Texto3;
  std::string Refusal;  // non-empty: the person's "Login" is refused with this message
  std::vector<CSimFinger> Fingers;
};

struct CSimSecrets {
  std::string Test;        // passphrase of the test base ("dbtest3")
  std::string Production;  // passphrase of the production base ("zentrava3")
  std::string Template;
};

// Reads section "Passphrases" (keys Test, Production, Template) of the program's secrets file.
// Refused, like the program refuses it, when the file is not a regular file or others can read
// it; refused too when it names no base passphrase.
std::optional<CSimSecrets> LoadSecrets(const std::string& path, std::string& error);

struct CSimConfig {
  std::vector<CSimStation> Stations;
  std::vector<CSimPerson> Persons;

  const CSimStation* FindStation(std::string_view serial) const;
  const CSimPerson* FindPerson(std::string_view pais, std::string_view rut) const;
};

// Loads the configuration file; image and template file names are taken relative to its
// folder. Templates are made and sealed with `templatePassphrase` here, once. `faults` are the
// command-line switches every station starts from.
std::optional<CSimConfig> LoadSimConfig(const std::string& path,
                                        std::string_view templatePassphrase, const CFaults& faults,
                                        std::string& error);

// A RUT reduced for comparison: digits and check character only, leading zeros dropped, "k"
// as "K" (so "12.345.678-5", "12345678-5" and "0012345678-5" are one person).
std::string RutKey(std::string_view rut);
