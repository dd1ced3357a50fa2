#pragma once
// The templates of one class laid out for identification: the matcher's galleries, filled in
// load order (each holds kGallerySize templates; a new one starts when the last is full). A
// template's position counts from 0 over all of them.

#include <cstdint>
#include <span>
#include <vector>

#include "fpengine/mc.h"

class CClassGallery {
 public:
  // Templates one gallery holds (at most MC_MAX_GALLERY_SIZE). A gallery grows without moving
  // what it holds, so the size matters little; searches split the positions into pieces that
  // never cross a gallery's end.
  static constexpr int kGallerySize = 2048;
  static_assert(kGallerySize <= MC_MAX_GALLERY_SIZE);

  CClassGallery() = default;
  ~CClassGallery();
  CClassGallery(const CClassGallery&) = delete;
  CClassGallery& operator=(const CClassGallery&) = delete;

  // Checks a plain template and appends it. Its position, or -1 when the matcher refuses it
  // (malformed or corrupt bytes, no matcher running, no memory): `erc` then holds the
  // matcher's code. The matcher keeps its own form of the bytes; the caller may drop them.
  int Add(std::span<const std::uint8_t> plain, int& erc);
  // Templates held.
  int Size() const { return size_; }
  // The gallery that holds `position` and the template's index in it.
  // REQUIRES: 0 <= position < Size().
  McGallery GalleryOf(int position) const;
  static int IndexOf(int position) { return position % kGallerySize; }

 private:
  std::vector<McGallery> galleries_;  // owned; every one but the last is full
  int size_ = 0;
};
