/*
 * Keeps the class table: each class indexes its persons by RUT and keeps its fingerprint records
 * in load order. It passes each record's template bytes to its gallery and remembers, for every
 * gallery position, which record it is and how many records with a template object lead up to it.
 * Blobs are copied into a stored form of length, bytes and zero byte, kept inside the object when
 * short.
 */
#include "clases.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "trace.h"

COwnedBlob::COwnedBlob(std::span<const std::uint8_t> bytes) {
  // The length is capped so that 4 + n + 1 still fits an int32. For example, 15 bytes give size_
  // 20 and stay inline, while 16 give 21, more than kInline, and go to the heap.
  const auto n = static_cast<std::uint32_t>(
      std::min<std::size_t>(bytes.size(), std::numeric_limits<std::int32_t>::max() - 5));
  size_ = 4 + n + 1;
  std::uint8_t* out = inline_.data();
  if (size_ > kInline) {
    heap_ = std::make_unique<std::uint8_t[]>(size_);
    out = heap_.get();
  }
  // The length is written little-endian one byte at a time, whatever the host's byte order.
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy_n(bytes.begin(), n, out + 4);
  out[4 + n] = 0;
}

std::span<const std::uint8_t> COwnedBlob::Stored() const {
  if (size_ <= kInline) return std::span<const std::uint8_t>(inline_).first(size_);
  if (!heap_) return {};
  return {heap_.get(), size_};
}

std::span<const std::uint8_t> COwnedBlob::Bytes() const {
  const auto stored = Stored();
  // Every stored form holds at least the length and the zero byte, so fewer than 5 bytes means
  // nothing was stored.
  if (stored.size() < 5) return {};
  return stored.subspan(4, stored.size() - 5);
}

std::span<const std::uint8_t> COwnedBlob::Wire() const {
  static constexpr std::uint8_t kEmpty[4] = {0, 0, 0, 0};
  const auto stored = Stored();
  // A blob never stored still gives a wire form: a zero length.
  if (stored.empty()) return kEmpty;
  return stored.first(stored.size() - 1);
}

CRutInfo& CClase::FindOrAddPerson(std::string_view rut) {
  // Looking up the same RUT again in a row skips the hash index.
  if (last_ && last_->Rut == rut) return *last_;
  if (auto it = byRut_.find(rut); it != byRut_.end()) {
    last_ = it->second;
    return *last_;
  }
  CRutInfo& added = Personas.emplace_back();
  added.Rut = rut;
  // The key views the person's own text: persons never move and their Rut never changes.
  byRut_.emplace(added.Rut, &added);
  last_ = &added;
  return added;
}

CHuella& CClase::AddHuella(CRutInfo& persona, int dedo, std::unique_ptr<CTemplate> tmpl,
                           std::span<const std::uint8_t> info) {
  CHuella& h = Huellas.emplace_back();
  h.Dedo = dedo;
  h.Template = std::move(tmpl);
  h.Info = COwnedBlob(info);
  h.Persona = &persona;
  if (!h.Template) return h;
  // compared_ counts every record with a template object, even one the gallery refuses, so
  // ComparedUpTo agrees with a walk in load order.
  ++compared_;
  if (!h.Template->Temp) return h;
  int erc = 0;
  const int position = gallery_.Add(h.Template->Temp->Bytes(), erc);
  if (position < 0) {
    LogMsg(
        "[CClase.AddHuella] erc=%d: la plantilla no entra en la galer\xED"
        "a",
        erc);
    return h;
  }
  h.GalleryPos = position;
  // Gallery positions are handed out consecutively and each success appends one entry, so the
  // entry's index equals the position.
  entries_.push_back({&h, compared_});
  // The matcher keeps its own form of the bytes, so dropping them here loses nothing a search
  // needs.
  h.Template->Temp.reset();
  return h;
}

CHuella& CClase::AtGalleryPos(int position) const {
  assert(position >= 0 && static_cast<std::size_t>(position) < entries_.size());
  return *entries_[static_cast<std::size_t>(position)].huella;
}

int CClase::ComparedUpTo(int position) const {
  assert(position >= 0 && static_cast<std::size_t>(position) < entries_.size());
  return entries_[static_cast<std::size_t>(position)].compared;
}

CClase* CClases::Find(std::string_view name) {
  for (auto& c : clases_)
    if (c->Name == name) return c.get();
  return nullptr;
}

CClase& CClases::FindOrAdd(std::string_view name) {
  if (CClase* c = Find(name)) return *c;
  return *clases_.emplace_back(std::make_unique<CClase>(std::string(name)));
}
