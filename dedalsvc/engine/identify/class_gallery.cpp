/*
 * Fills the matcher's galleries one after another, opening a new one whenever the last is full,
 * and closes them all when destroyed.
 */
#include "class_gallery.h"

#include <cassert>

CClassGallery::~CClassGallery() {
  for (McGallery g : galleries_)
    McCloseGallery(g);
}

int CClassGallery::Add(std::span<const std::uint8_t> plain, int& erc) {
  erc = FP_OK;
  // A gallery opens only at a multiple of kGallerySize that no gallery covers yet. For example,
  // size_ 2048 with one gallery opens a second.
  if (size_ % kGallerySize == 0 && static_cast<int>(galleries_.size()) == size_ / kGallerySize) {
    McGallery g = nullptr;
    erc = McCreateGallery(&g);
    if (erc != FP_OK) return -1;
    galleries_.push_back(g);
  }
  int index = -1;
  erc = McAddToGallery(galleries_.back(), static_cast<int>(plain.size()), plain.data(), &index);
  if (erc != FP_OK) return -1;
  assert(index == IndexOf(size_));
  return size_++;
}

McGallery CClassGallery::GalleryOf(int position) const {
  assert(position >= 0 && position < size_);
  return galleries_[static_cast<std::size_t>(position / kGallerySize)];
}
