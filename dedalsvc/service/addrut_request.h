#pragma once
// The request that loads a person and fingerprint records into the class table ("07"): its
// fields, read and checked whole before anything is loaded.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "requests.h"

namespace service {

inline constexpr int kReqAddRut = 7;
// Most fingerprint records one request carries (its count byte; 128 and above are refused).
inline constexpr int kMaxAddRutEntries = 127;
// Fewest bytes one record takes: the finger byte and two blob lengths.
inline constexpr std::size_t kAddRutEntryMinSize = 1 + 4 + 4;

struct AddRutEntry {
  int Dedo = 0;                            // signed byte
  std::span<const std::uint8_t> Template;  // the wire template's cipher text
  std::span<const std::uint8_t> Info;
};

struct AddRutRequest {
  std::string Clase;
  std::string Rut;  // as received
  std::span<const std::uint8_t> Datos;
  std::vector<AddRutEntry> Entries;
};

// The fields of an "07" request. Refused with kErcShortRequest, nothing of it kept, when a count
// byte is kMaxAddRutEntries + 1 or more, or when any field runs past the payload (a negative
// blob length included). The payload reads as if one zero byte followed it, so a request that
// ends right before its count byte carries no records. Views live as long as `payload`.
Parsed<AddRutRequest> ParseAddRutRequest(std::span<const std::uint8_t> payload);

}  // namespace service
