/*
 * Reads and writes the fixed-size binary form of a feature set. It is a header of
 * kFeatureHeaderSize bytes, then Capacity(kind) records of kRecordSize bytes, then a flow section.
 * Each record holds x and y in quarter pixels, the angle in 1/65536 turns, the type, the
 * reliability in percent, and the cylinder's valid word and bin words. Every multi-byte value is
 * little-endian. WriteFeatureSet zero-fills the buffer and stamps the checksum last.
 * ParseFeatureSet checks the header, size and checksum before it decodes, rejects any field out of
 * range and returns the minutiae sorted by direction.
 */
#include "feature_set.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "plane.h"

namespace fpengine {
namespace {

constexpr std::uint8_t kMagic0 = 'M', kMagic1 = 'F';
// A full turn fills exactly 16 bits.
constexpr float kAngleUnit = 2 * kPi / 65536.0f;

// Little-endian readers: byte 0 is the least significant.
std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Built from the highest byte down, so that p[0] ends up in the lowest eight bits.
std::uint64_t Get64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}
// Only the low 16 bits of v are written.
void Put16(std::uint8_t* p, unsigned v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i)
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// cos and sin of a stored angle, to 2 pi / 4096 (the matcher's tolerances are degrees).
const std::pair<float, float>* UnitVectors() {
  static_assert(65536 >> kUnitVectorShift == kUnitVectors, "the table covers the stored range");
  static const auto table = [] {
    std::vector<std::pair<float, float>> t(kUnitVectors);
    for (int i = 0; i < kUnitVectors; ++i) {
      // Each entry is taken at the centre of its bucket of stored angles, so a lookup is never off
      // by more than half a bucket.
      const double a = (i + 0.5) * 2 * 3.14159265358979 / kUnitVectors;
      t[i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    }
    return t;
  }();
  return table.data();
}

const std::pair<float, float>& UnitVector(int stored_angle) {
  // The shift picks the bucket, and the mask keeps the index inside the table even for values
  // above 65535.
  return UnitVectors()[(stored_angle >> kUnitVectorShift) & (kUnitVectors - 1)];
}

float StoredAngle(int stored_angle) {
  return static_cast<float>(stored_angle) * kAngleUnit;
}

int Capacity(FeatureKind kind) {
  return kind == FeatureKind::kRegistration ? kTemplateCapacity : kSetCapacity;
}

// The size is fixed per kind because unused record slots are still stored (as zeros), so every set
// of one kind has the same length.
std::size_t FeatureSize(FeatureKind kind) {
  return kFeatureHeaderSize + static_cast<std::size_t>(Capacity(kind)) * kRecordSize +
         kFlowSectionSize;
}

namespace {

bool FlowGridFits(const FlowGrid& g) {
  // Columns and rows take one byte each, and the cell count must fit the section.
  if (g.cols < 0 || g.rows < 0 || g.cols > 255 || g.rows > 255) return false;
  if (g.cols * g.rows > kFlowCells) return false;
  // An empty grid is written as all zeros, so its cell size is not checked.
  return g.empty() || (g.cell >= kMinFlowCell && g.cell <= kMaxFlowCell);
}

// Two 4-bit codes a byte, the first in the low half.
void PutCodes(std::uint8_t* p, const std::array<std::uint8_t, kFlowCells>& codes, int n) {
  for (int i = 0; i < n; ++i)
    p[i / 2] |= static_cast<std::uint8_t>((codes[i] & 15) << (4 * (i & 1)));
}

// The n codes at p into `codes` (zero from n on); false where the half byte after an odd count
// or any byte after it is not zero.
bool GetCodes(const std::uint8_t* p, int n, std::array<std::uint8_t, kFlowCells>& codes) {
  for (int i = 0; i < n / 2; ++i) {
    codes[2 * i] = p[i] & 15;
    codes[2 * i + 1] = static_cast<std::uint8_t>(p[i] >> 4);
  }
  std::uint8_t rest = 0;
  if (n % 2 != 0) {
    codes[n - 1] = p[n / 2] & 15;
    rest = static_cast<std::uint8_t>(p[n / 2] >> 4);
  }
  // Every byte from the end of the used codes to the end of the half section must be zero, so one
  // grid has exactly one accepted encoding.
  for (int i = (n + 1) / 2; i < kFlowCells / 2; ++i)
    rest |= p[i];
  std::fill(codes.begin() + n, codes.end(), 0);
  return rest == 0;
}

void PutFlow(std::uint8_t* p, const FlowGrid& g) {
  if (g.empty()) return;  // all zero
  Put16(p, static_cast<unsigned>(g.cell));
  p[2] = static_cast<std::uint8_t>(g.cols);
  p[3] = static_cast<std::uint8_t>(g.rows);
  const int n = g.cols * g.rows;
  PutCodes(p + 4, g.code, n);
  // Periods fill the second half of the section, kFlowCells / 2 bytes after the codes.
  PutCodes(p + 4 + kFlowCells / 2, g.period, n);
}

bool GetFlow(const std::uint8_t* p, FlowGrid& g) {
  g.cell = Get16(p);
  g.cols = p[2];
  g.rows = p[3];
  const int n = g.cols * g.rows;
  if (n > kFlowCells) return false;
  // An empty grid must be all zeros, cell size included, which matches what PutFlow leaves behind.
  if (n == 0) {
    if (g.cell != 0 || g.cols != 0 || g.rows != 0) return false;
    g.cols = g.rows = 0;
  } else if (g.cell < kMinFlowCell || g.cell > kMaxFlowCell) {
    return false;
  }
  if (!GetCodes(p + 4, n, g.code) || !GetCodes(p + 4 + kFlowCells / 2, n, g.period)) return false;
  // A period only where there is flow.
  for (int i = 0; i < n; ++i) {
    if (g.period[i] != 0 && g.code[i] == 0) return false;
  }
  return true;
}

}  // namespace

std::uint32_t FeatureChecksum(std::span<const std::uint8_t> bytes) {
  // FNV-1a over 8-byte little-endian words (fast enough to check on every comparison); the
  // checksum field itself (bytes 12..15) is skipped. Catches accidental corruption only.
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&](std::uint64_t w) {
    h ^= w;
    h *= 0x100000001b3ull;
    h ^= h >> 29;
  };
  // The first 12 bytes enter as one 64-bit word and one 32-bit word, and a buffer shorter than
  // that contributes no header words.
  if (bytes.size() >= 12) {
    mix(Get64(bytes.data()));
    mix(Get32(bytes.data() + 8));
  }
  // Words start again at kFeatureHeaderSize, and a tail shorter than 8 bytes is mixed in one byte
  // at a time.
  std::size_t i = kFeatureHeaderSize;
  for (; i + 8 <= bytes.size(); i += 8)
    mix(Get64(bytes.data() + i));
  for (; i < bytes.size(); ++i)
    mix(bytes[i]);
  // Folds the 64-bit state into 32 bits by xoring its halves.
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

bool WriteFeatureSet(const FeatureSet& set, std::span<std::uint8_t> out) {
  const int cap = Capacity(set.kind);
  const int n = static_cast<int>(set.minutiae.size());
  // The function refuses rather than truncates. It fails on a wrong buffer size, too many
  // minutiae, a cylinder count that differs from the minutia count, an image side out of range, or
  // a flow grid the section cannot hold.
  if (out.size() != FeatureSize(set.kind) || n > cap ||
      set.cylinders.size() != set.minutiae.size() || set.width < 0 || set.height < 0 ||
      set.width > kMaxWorkingSide || set.height > kMaxWorkingSide || !FlowGridFits(set.flow)) {
    return false;
  }
  // Zero-filling leaves the unused records, byte 7 and the checksum field at zero; the parser
  // requires byte 7 to be zero and the padding rules depend on it.
  std::fill(out.begin(), out.end(), 0);
  std::uint8_t* b = out.data();
  b[0] = kMagic0;
  b[1] = kMagic1;
  b[2] = kFeatureFormatVersion;
  b[3] = static_cast<std::uint8_t>(set.kind);
  b[4] = static_cast<std::uint8_t>(n);
  b[5] = static_cast<std::uint8_t>(set.image_quality);
  b[6] = static_cast<std::uint8_t>(set.features_quality);
  Put16(b + 8, static_cast<unsigned>(set.width));
  Put16(b + 10, static_cast<unsigned>(set.height));
  for (int i = 0; i < n; ++i) {
    const Minutia& m = set.minutiae[i];
    std::uint8_t* r = b + kFeatureHeaderSize + i * kRecordSize;
    // The clamp keeps the parser's bound check true: x = 99.9 in a set 100 wide is stored as 99 *
    // 4 = 396, which is below 400.
    const float mx = std::clamp(m.x, 0.0f, static_cast<float>(std::max(0, set.width - 1)));
    const float my = std::clamp(m.y, 0.0f, static_cast<float>(std::max(0, set.height - 1)));
    Put16(r, static_cast<unsigned>(std::lround(mx * 4)));
    Put16(r + 2, static_cast<unsigned>(std::lround(my * 4)));
    float a = std::fmod(m.angle, 2 * kPi);
    if (a < 0) a += 2 * kPi;
    // The angle is first wrapped into [0, 2 pi). If rounding still yields 65536, the mask turns it
    // into 0.
    Put16(r + 4, static_cast<unsigned>(std::lround(a / kAngleUnit)) & 0xFFFF);
    r[6] = static_cast<std::uint8_t>(m.type);
    // Stored as a percentage, so a reliability of 0.456 becomes 46.
    r[7] = static_cast<std::uint8_t>(std::lround(std::clamp(m.reliability, 0.0f, 1.0f) * 100));
    std::uint8_t* c = r + 8;
    for (int w = 0; w < kCellWords; ++w, c += 8)
      Put64(c, set.cylinders[i].valid[w]);
    for (int k = 0; k < kDirectionBins; ++k) {
      for (int w = 0; w < kCellWords; ++w, c += 8)
        Put64(c, set.cylinders[i].bits[k][w]);
    }
  }
  PutFlow(b + kFeatureHeaderSize + static_cast<std::size_t>(cap) * kRecordSize, set.flow);
  // Stamped last, once every hashed byte is final.
  const std::uint32_t sum = FeatureChecksum(out);
  for (int i = 0; i < 4; ++i)
    b[12 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
  return true;
}

bool ParseFeatureSet(std::span<const std::uint8_t> bytes, MatchSet& out) {
  if (bytes.size() < kFeatureHeaderSize) return false;
  const std::uint8_t* b = bytes.data();
  if (b[0] != kMagic0 || b[1] != kMagic1 || b[2] != kFeatureFormatVersion) return false;
  // Only kind codes 0, 1 and 2 pass, and the size check that follows uses that kind's fixed
  // length.
  if (b[3] != 0 && b[3] != 1 && b[3] != 2) return false;
  const auto kind = static_cast<FeatureKind>(b[3]);
  if (bytes.size() != FeatureSize(kind)) return false;
  const int n = b[4];
  if (n > Capacity(kind) || b[7] != 0) return false;
  // The checksum is verified before any field is decoded, so a corrupted buffer fills nothing in
  // out.
  if (Get32(b + 12) != FeatureChecksum(bytes)) return false;
  out.kind = kind;
  out.count = n;
  out.width = Get16(b + 8);
  out.height = Get16(b + 10);
  if (out.width > kMaxWorkingSide || out.height > kMaxWorkingSide) return false;
  // The minutiae in order of direction (ties: in stored order): the cylinders a minutia is
  // compared with, those of directions close to its own, then lie together.
  std::array<std::uint8_t, kTemplateCapacity> order{};
  for (int i = 0; i < n; ++i)
    order[i] = static_cast<std::uint8_t>(i);
  const auto stored_angle = [&](int i) {
    return Get16(b + kFeatureHeaderSize + i * kRecordSize + 4);
  };
  std::stable_sort(order.begin(), order.begin() + n,
                   [&](int x, int y) { return stored_angle(x) < stored_angle(y); });
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* r = b + kFeatureHeaderSize + order[i] * kRecordSize;
    const int x4 = Get16(r), y4 = Get16(r + 2);
    // Quarter-pixel positions must lie inside the stated size. A failure here returns false after
    // the earlier minutiae have already been written into out.
    if (x4 >= out.width * 4 || y4 >= out.height * 4) return false;
    if (r[6] != 1 && r[6] != 2) return false;
    if (r[7] > 100) return false;
    out.x[i] = x4 / 4.0f;
    out.y[i] = y4 / 4.0f;
    const int angle = Get16(r + 4);
    out.angle[i] = StoredAngle(angle);
    // The cosine and sine come from the bucketed table, not from the exact stored angle.
    const auto& [c, sn] = UnitVector(angle);
    out.cos_angle[i] = c;
    out.sin_angle[i] = sn;
    out.type[i] = r[6];
    out.reliability[i] = r[7];
    const std::uint8_t* word = r + 8;
    for (auto& plane : out.planes) {  // valid cells, then the direction bins
      plane[i] = Get64(word);
      word += 8;
    }
  }
  // Planes past n are cleared, so slots beyond the count hold no cylinder bits.
  for (int i = n; i < kTemplateCapacity; ++i) {
    for (auto& plane : out.planes)
      plane[i] = 0;
  }
  // The flow section lies after all Capacity(kind) records, not only after the n that are used.
  return GetFlow(b + kFeatureHeaderSize + static_cast<std::size_t>(Capacity(kind)) * kRecordSize,
                 out.flow);
}

// The minutiae come back in the parsed, direction-sorted order, with the rounding of storage
// already applied, and the quality codes are left at their defaults.
FeatureSet ToFeatureSet(const MatchSet& m) {
  FeatureSet s;
  s.kind = m.kind;
  s.width = m.width;
  s.height = m.height;
  for (int i = 0; i < m.count; ++i) {
    s.minutiae.push_back({m.x[i], m.y[i], m.angle[i], static_cast<MinutiaType>(m.type[i]),
                          m.reliability[i] / 100.0f});
    s.cylinders.push_back(m.cylinder(i));
  }
  s.flow = m.flow;
  return s;
}

}  // namespace fpengine
