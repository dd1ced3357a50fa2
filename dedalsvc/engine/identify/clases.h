#pragma once
// The class table: the persons and fingerprint records clients load for identification. It
// lives for the whole process and only grows; a record's identity (its address) never changes.

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "template.h"

// A client's blob as kept: its 4-byte little-endian length, the bytes and one zero byte.
class COwnedBlob {
 public:
  COwnedBlob() = default;
  explicit COwnedBlob(std::span<const std::uint8_t> bytes);
  // The bytes the client sent.
  std::span<const std::uint8_t> Bytes() const;
  // The wire form: length, then the bytes (no zero byte).
  std::span<const std::uint8_t> Wire() const;

 private:
  std::vector<std::uint8_t> data_;  // length, bytes, zero byte
};

struct CRutInfo {
  std::string Rut;  // the 12-character normalised form
  COwnedBlob Datos;
};

struct CHuella {
  int Dedo = 0;                         // finger number as sent (a signed byte)
  std::unique_ptr<CTemplate> Template;  // null when the template's load gave a negative result
  COwnedBlob Info;
  CRutInfo* Persona = nullptr;  // the owner, in the same class
};

class CClase {
 public:
  explicit CClase(std::string name) : Name(std::move(name)) {}
  CClase(const CClase&) = delete;
  CClase& operator=(const CClase&) = delete;

  // The person whose stored (normalised) RUT equals `rut`, looked for first in the one found
  // last, then in load order; a new one appended when none. It becomes the one found last.
  CRutInfo& FindOrAddPerson(std::string_view rut);
  // Appends a fingerprint record of `persona` (a person of this class); the record.
  CHuella& AddHuella(CRutInfo& persona, int dedo, std::unique_ptr<CTemplate> tmpl,
                     std::span<const std::uint8_t> info);

  const std::string Name;
  // Stable addresses: records are never moved or removed.
  std::deque<CRutInfo> Personas;
  std::deque<CHuella> Huellas;  // in the order added

 private:
  CRutInfo* last_ = nullptr;
};

class CClases {
 public:
  CClases() = default;
  CClases(const CClases&) = delete;
  CClases& operator=(const CClases&) = delete;

  // The class named exactly `name`, or null.
  CClase* Find(std::string_view name);
  // The class named exactly `name`, appended when none.
  CClase& FindOrAdd(std::string_view name);
  std::size_t Size() const { return clases_.size(); }

 private:
  std::vector<std::unique_ptr<CClase>> clases_;
};
