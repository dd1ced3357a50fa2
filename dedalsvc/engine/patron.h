#pragma once
// CPatron: an enrolled pattern. It collects nPreTemps pre-registration feature sets, turns them
// into one registration template (its Temp), and is verified and exported like a template.
// CPatrones: an ordered list of patterns from which the best match is chosen.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sample.h"
#include "template.h"

class CPatron : public CTemplate {
 public:
  CPatron();

  // Restarts collecting: no template, an empty list with room for the driver's nPreTemps sets.
  // 0; E_FAIL (with no room) when the driver's nPreTemps is not usable.
  int New();
  // Adds the sample's pre-registration set (extracting it first when the sample has none).
  // When that fills the list, generates the registration template and returns the driver's
  // result (0 with IsEmpty() still true when the sets did not agree). E_FAIL, with nothing
  // changed, when the list is full (or New was not run) or the sample yields no set.
  int AddSample(CSample& S);
  // The same for a pre-registration set received whole. E_FAIL for a null or empty template,
  // a set whose size is not the driver's szPreTemp, or a full list.
  int AddPreTemp(const CTemplate* T);
  // Matches the pattern against a verification set: 0 match, -1 no match (also for a V
  // without data); E_FAIL without a template; the driver's code when the level cannot be set.
  // Keeps the outcome in fMatch and MatchScore.
  int Verify(const CTemplate* V, double level);
  bool IsEmpty() const { return Temp == nullptr; }
  // The template in the wire form behind `room` free bytes; empty when there is none.
  std::vector<std::uint8_t> Export(std::size_t room) const { return Exporta(room); }
  // The info text: the bytes after the info's 4-byte length, up to a zero byte.
  std::string InfoText() const;
  // Pre-registration sets collected since New.
  int Count() const { return static_cast<int>(PreTemps.size()); }

  const std::uint32_t id;          // creation tick count; unique within the process
  std::vector<std::uint8_t> info;  // 32-bit length, text, zero byte; empty when none
  bool fMatch = false;             // result of the last verification
  double MatchScore = 0.0;         // score of the last verification

 private:
  int Append(const CBlob& set);

  // Copies of the collected pre-registration sets (a copy keeps the pattern independent of the
  // samples and templates they came from); capacity fixed by New.
  std::vector<std::vector<std::uint8_t>> PreTemps;
  std::size_t room_ = 0;
};

class CPatrones {
 public:
  // Verifies every pattern in order; the best is the one with the lowest score among those
  // with a non-negative result, the earlier on equal scores. Null when none qualifies.
  CPatron* Verify(const CTemplate* V, double level);

  std::vector<std::unique_ptr<CPatron>> items;
};
