#pragma once
// CTemplates: a list of at most ten template slots, filled from wire templates in the order
// received and verified as a whole.

#include <array>
#include <cstdint>
#include <span>

#include "template.h"

class CTemplates {
 public:
  static constexpr int kMaxTemps = 10;

  // The outcome of a verified list: the matching slot with the lowest score (the lower index
  // on equal scores), or, when none matched, index -1, fOk false and score kNoMatchScore.
  struct Best {
    int index = -1;
    double Score = 0.0;
    bool fOk = false;
  };
  static constexpr double kNoMatchScore = 1000.0;

  CTemplates() = default;
  CTemplates(const CTemplates&) = delete;
  CTemplates& operator=(const CTemplates&) = delete;

  // Loads one wire template's cipher text into the next slot (a template that cannot be read
  // still takes its slot, empty). E_FAIL, with nothing changed, when all ten slots are taken.
  int Add(std::span<const std::uint8_t> cipher);
  // Reads `count` consecutive wire templates (32-bit little-endian length k, then k bytes) from
  // `bytes` and adds each. 0 when all were added. E_FAIL when `count` is negative or more than
  // the free slots (nothing added), or when a length is negative or runs past the end of
  // `bytes` (the templates before it stay added). Never reads outside `bytes`.
  int LoadTemplates(int count, std::span<const std::uint8_t> bytes);
  // Verifies slots 0 .. nTemps - 1 against V at the level; returns how many matched. A null V
  // returns 0 and leaves every slot's Score and fOk as they were.
  int Verify(const CBlob* V, double level);
  // Marks every slot as not matched (score 0), as when nothing could be verified.
  void ClearResults();
  // The choice among the slots after Verify.
  Best GetBest() const;

  int nTemps = 0;                          // slots in use
  std::array<CTemplate, kMaxTemps> Temps;  // slot i holds the i-th template received
};
