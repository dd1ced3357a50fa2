#pragma once
// The class table: the persons and fingerprint records clients load for identification. It
// lives for the whole process and only grows; a record's identity (its address) never changes.
// Each class keeps its templates in a gallery of the matcher as they are loaded, so that a probe
// is compared with all of them without reading the templates again.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "class_gallery.h"
#include "template.h"

// A client's blob as kept: its 4-byte little-endian length, the bytes and one zero byte. A short
// one is kept inside the object: a record's Info and a person's Datos are often a few bytes, and
// a heap block of their own would cost more than the bytes (a class holds 100,000 records).
class COwnedBlob {
 public:
  COwnedBlob() = default;
  explicit COwnedBlob(std::span<const std::uint8_t> bytes);
  // The bytes the client sent.
  std::span<const std::uint8_t> Bytes() const;
  // The wire form: length, then the bytes (no zero byte).
  std::span<const std::uint8_t> Wire() const;

 private:
  static constexpr std::size_t kInline = 20;  // the stored form of up to 15 bytes
  // Length, bytes, zero byte; empty when nothing was stored.
  std::span<const std::uint8_t> Stored() const;

  std::uint32_t size_ = 0;  // bytes of the stored form
  std::array<std::uint8_t, kInline> inline_{};
  std::unique_ptr<std::uint8_t[]> heap_;  // the stored form when longer than kInline
};

struct CRutInfo {
  std::string Rut;  // the 12-character normalised form; never changed once the person is added
  COwnedBlob Datos;
};

struct CHuella {
  int Dedo = 0;  // finger number as sent (a signed byte)
  // Null when the template's load gave a negative result. Once the class's gallery holds the
  // template (GalleryPos >= 0) the object keeps only the outcome of its last match: the plain
  // bytes live in the gallery alone, so a class of many records does not hold them twice.
  std::unique_ptr<CTemplate> Template;
  COwnedBlob Info;
  CRutInfo* Persona = nullptr;  // the owner, in the same class
  int GalleryPos = -1;          // position in the class's gallery, -1 when not there
};

class CClase {
 public:
  explicit CClase(std::string name) : Name(std::move(name)) {}
  CClase(const CClase&) = delete;
  CClase& operator=(const CClase&) = delete;

  // The person whose stored (normalised) RUT equals `rut`, looked for first in the one found
  // last, then in the index of persons by RUT; a new one appended when none. It becomes the
  // one found last.
  CRutInfo& FindOrAddPerson(std::string_view rut);
  // Appends a fingerprint record of `persona` (a person of this class); the record. A template
  // with bytes goes into the class's gallery (the object then gives its bytes up); one the
  // matcher refuses stays outside it and never matches.
  CHuella& AddHuella(CRutInfo& persona, int dedo, std::unique_ptr<CTemplate> tmpl,
                     std::span<const std::uint8_t> info);

  // The record at a gallery position. REQUIRES: 0 <= position < Gallery().Size().
  CHuella& AtGalleryPos(int position) const;
  // Records with a template object among the first records up to and including the one at a
  // gallery position (those a walk in load order compares up to it).
  int ComparedUpTo(int position) const;
  // Records with a template object in the whole class.
  int Compared() const { return compared_; }
  const CClassGallery& Gallery() const { return gallery_; }

  const std::string Name;
  // Stable addresses: records are never moved or removed.
  std::deque<CRutInfo> Personas;
  std::deque<CHuella> Huellas;  // in the order added

 private:
  struct GalleryEntry {
    CHuella* huella;
    int compared;  // ComparedUpTo of its position
  };

  CRutInfo* last_ = nullptr;
  std::unordered_map<std::string_view, CRutInfo*> byRut_;  // views of the persons' Rut
  CClassGallery gallery_;
  std::vector<GalleryEntry> entries_;  // by gallery position
  int compared_ = 0;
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
