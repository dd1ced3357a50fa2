#include "clases.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "trace.h"

COwnedBlob::COwnedBlob(std::span<const std::uint8_t> bytes) {
  auto n = static_cast<std::uint32_t>(
      std::min<std::size_t>(bytes.size(), std::numeric_limits<std::int32_t>::max()));
  data_.reserve(4 + n + 1);
  for (int shift = 0; shift < 32; shift += 8)
    data_.push_back(static_cast<std::uint8_t>(n >> shift));
  data_.insert(data_.end(), bytes.begin(), bytes.begin() + n);
  data_.push_back(0);
}

std::span<const std::uint8_t> COwnedBlob::Bytes() const {
  if (data_.size() < 5) return {};
  return std::span<const std::uint8_t>(data_).subspan(4, data_.size() - 5);
}

std::span<const std::uint8_t> COwnedBlob::Wire() const {
  static constexpr std::uint8_t kEmpty[4] = {0, 0, 0, 0};
  if (data_.empty()) return kEmpty;
  return std::span<const std::uint8_t>(data_).first(data_.size() - 1);
}

CRutInfo& CClase::FindOrAddPerson(std::string_view rut) {
  if (last_ && last_->Rut == rut) return *last_;
  std::string key(rut);
  if (auto it = byRut_.find(key); it != byRut_.end()) {
    last_ = it->second;
    return *last_;
  }
  CRutInfo& added = Personas.emplace_back();
  added.Rut = key;
  byRut_.emplace(std::move(key), &added);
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
  entries_.push_back({&h, compared_});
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
