#pragma once
// One probe against a class's gallery: the first template, in load order, that matches. The
// positions are compared in pieces of kPiece templates, claimed in ascending order by up to two
// threads (each with a matching context of its own); once a match is known, no piece above it
// is started, and a thread stops at its own first match (every piece it claims later lies above).
// So the answer is the lowest matching position, as a walk one template at a time would give,
// and a match found early ends the search early.

#include <cstdint>
#include <span>
#include <vector>

#include "class_gallery.h"
#include "fpengine/mc.h"

struct GalleryMatch {
  int Position = -1;   // the lowest matching position, -1 when none matches
  double Score = 0.0;  // its score (the matcher's false-match probability)
};

class CGallerySearch {
 public:
  // Templates compared in one call of the matcher; a gallery's size is a multiple of it, so a
  // piece never crosses a gallery's end. Small enough that a match found by one thread leaves the
  // other little to finish.
  static constexpr int kPiece = 256;
  static_assert(CClassGallery::kGallerySize % kPiece == 0);
  // Most threads a search uses (the program's machines have two cores).
  static constexpr int kMaxThreads = 2;

  // Opens one matching context per thread (1 .. kMaxThreads; more are taken as kMaxThreads).
  // Contexts that cannot be opened leave fewer threads; none leaves a search that never matches.
  explicit CGallerySearch(int threads = kMaxThreads);
  ~CGallerySearch();
  CGallerySearch(const CGallerySearch&) = delete;
  CGallerySearch& operator=(const CGallerySearch&) = delete;

  // The first template of `gallery` that `probe` (a verification feature set) matches at the
  // security level: what McVerifyFeatures decides for each. A level the matcher refuses, or a
  // probe it cannot read, matches nothing. Nobody may add to the gallery meanwhile.
  GalleryMatch FirstMatch(const CClassGallery& gallery, std::span<const std::uint8_t> probe,
                          double level);

  int Threads() const { return static_cast<int>(lanes_.size()); }

 private:
  // What one thread compares with: its context and room for one piece's results, made once.
  struct Lane {
    McHandle mc = nullptr;
    std::vector<double> scores;
    std::vector<int> decisions;
    GalleryMatch found;
  };

  std::vector<Lane> lanes_;
};
