#pragma once
// Byte form of feature sets and registration templates (one format, three kinds).
//
// Layout, all integers little-endian, fixed total size per kind:
//   0   2  magic "MF"
//   2   1  format version (kFeatureFormatVersion)
//   3   1  kind: 0 pre-registration set, 1 registration template, 2 verification set
//   4   1  minutia count n (<= capacity of the kind)
//   5   1  image quality code; 6  1  features quality code; 7  1  zero
//   8   2  working image width (px); 10  2  height
//   12  4  checksum of bytes 0..11 and 16..end (see FeatureChecksum)
//   16     capacity records of kRecordSize bytes; records n.. are zero:
//          x (u16, 1/4 px), y (u16, 1/4 px), angle (u16, 2 pi / 65536), type (u8: 1 ending,
//          2 bifurcation), reliability (u8, 0..100), cylinder: valid cells (u64), then
//          kDirectionBins bit planes (u64 each)
//   then the ridge flow (FlowGrid): cell size (u16, px), columns (u8), rows (u8), then
//          kFlowCells codes of 4 bits, row by row, the first of two in the low half of a
//          byte; codes from columns x rows on are zero, and an empty grid has zero sizes;
//          then kFlowCells ridge period codes laid out alike (0 where a cell has no flow)

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cylinders.h"
#include "flow_grid.h"
#include "minutia.h"

namespace fpengine {

enum class FeatureKind : std::uint8_t {
  kPreRegistration = 0,
  kRegistration = 1,
  kVerification = 2
};

inline constexpr std::uint8_t kFeatureFormatVersion = 3;
inline constexpr std::size_t kFeatureHeaderSize = 16;
inline constexpr std::size_t kRecordSize = 8 + 8 * kCellWords * (1 + kDirectionBins);
inline constexpr std::size_t kFlowSectionSize = 4 + kFlowCells;
inline constexpr int kSetCapacity = 48;        // minutiae in a feature set
inline constexpr int kTemplateCapacity = 64;   // minutiae in a registration template
inline constexpr int kMaxWorkingSide = 16383;  // px; fits 1/4 px in 16 bits

int Capacity(FeatureKind kind);
std::size_t FeatureSize(FeatureKind kind);

struct FeatureSet {
  FeatureKind kind = FeatureKind::kVerification;
  int width = 0;
  int height = 0;
  int image_quality = 0;
  int features_quality = 0;
  Minutiae minutiae;                // at most Capacity(kind)
  std::vector<Cylinder> cylinders;  // one per minutia
  FlowGrid flow;                    // in the same frame as the minutiae
};

// Writes `set` into `out`, which must be exactly FeatureSize(set.kind) bytes. False (and `out`
// untouched) when sizes or counts do not fit (the flow grid too: more than kFlowCells cells,
// or a cell size outside kMinFlowCell..kMaxFlowCell).
bool WriteFeatureSet(const FeatureSet& set, std::span<std::uint8_t> out);

// Minutiae and cylinders of a parsed set, laid out for the matcher (no allocation), in order of
// direction: the cylinders a minutia is compared with, those of directions near its own, then
// lie together and the rest are skipped eight at a time.
struct MatchSet {
  FeatureKind kind = FeatureKind::kVerification;
  int count = 0;
  int width = 0;
  int height = 0;
  std::array<float, kTemplateCapacity> x{}, y{}, angle{};
  std::array<float, kTemplateCapacity> cos_angle{}, sin_angle{};  // of `angle`
  std::array<std::uint8_t, kTemplateCapacity> type{}, reliability{};
  // The cylinders by word: valid cells (plane 0), then the direction bins, each of all the
  // minutiae in a row, so that many cylinders are compared at once (zero from `count` on).
  static_assert(kCellWords == 1, "one word a plane and minutia");
  std::array<std::array<std::uint64_t, kTemplateCapacity>, 1 + kDirectionBins> planes{};

  // Cylinder of minutia i (i < kTemplateCapacity), assembled from the planes.
  Cylinder cylinder(int i) const {
    Cylinder c;
    c.valid[0] = planes[0][i];
    for (int k = 0; k < kDirectionBins; ++k)
      c.bits[k][0] = planes[1 + k][i];
    return c;
  }
  bool usable(int i) const { return planes[0][i] != 0; }  // cylinder i has valid cells
  FlowGrid flow;
};

// Checks size, magic, version, kind, count, checksum and every record; fills `out`. False on
// any failure (then `out` is unspecified). Never reads outside `bytes`.
bool ParseFeatureSet(std::span<const std::uint8_t> bytes, MatchSet& out);

// Converts a parsed set back to minutiae and cylinders.
FeatureSet ToFeatureSet(const MatchSet& m);

std::uint32_t FeatureChecksum(std::span<const std::uint8_t> bytes);

// A stored direction (2 pi / 65536 units, 0..65535) in radians, and its cosine and sine, as
// ParseFeatureSet gives them.
float StoredAngle(int stored_angle);
const std::pair<float, float>& UnitVector(int stored_angle);
// The table behind UnitVector, for loops over many directions: UnitVector(a) is
// UnitVectors()[(a >> kUnitVectorShift) & (kUnitVectors - 1)].
inline constexpr int kUnitVectors = 4096, kUnitVectorShift = 4;
const std::pair<float, float>* UnitVectors();

}  // namespace fpengine
