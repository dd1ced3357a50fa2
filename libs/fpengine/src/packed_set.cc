/*
 * Packs a MatchSet into a count-sized record of 64-bit words and unpacks it again. LayoutOf,
 * FlowWords and PackedWords derive each section's size from the minutia count, the stored plane
 * words and the flow grid. PackSet writes the header, positions, presence bytes, plane words and
 * flow nibbles in that order, and fails on values it cannot store exactly. UnpackSet restores
 * everything except the flow codes; UnpackFlowCodes must follow it, since it reads the grid sizes
 * UnpackSet wrote.
 */
#include "packed_set.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace fpengine {
namespace {

constexpr std::size_t kHeaderWords = 2;
constexpr int kPlanes = 1 + kDirectionBins;

std::size_t WordsFor(std::size_t bytes) {
  return (bytes + 7) / 8;
}

// Layout of a record of `count` minutiae (word offsets).
struct Layout {
  std::size_t positions, presence, cylinders;
};
Layout LayoutOf(int count) {
  Layout l{};
  l.positions = kHeaderWords;
  // Each minutia takes three u16 (6 bytes): count 30 gives 180 bytes, 23 words, so presence begins
  // at word 25 and, with 30 bytes (4 words), the cylinders begin at word 29.
  l.presence = l.positions + WordsFor(6 * static_cast<std::size_t>(count));
  l.cylinders = l.presence + WordsFor(static_cast<std::size_t>(count));
  return l;
}

// Cells of `g` that hold flow (the only ones with a period).
std::size_t FlowCellsWithFlow(const FlowGrid& g) {
  // An empty grid counts no cells.
  const int cells = g.empty() ? 0 : g.cols * g.rows;
  std::size_t n = 0;
  for (int c = 0; c < cells; ++c)
    n += g.code[static_cast<std::size_t>(c)] != 0;
  return n;
}

std::size_t FlowWords(const FlowGrid& g) {
  const std::size_t cells = g.empty() ? 0 : static_cast<std::size_t>(g.cols) * g.rows;
  // Codes take a nibble per cell and periods a nibble per cell with flow, each rounded up to
  // bytes. A floor of one word lets UnpackSet's unconditional plane read past the last cylinder
  // stay inside the record.
  return std::max<std::size_t>(1, WordsFor((cells + 1) / 2 + (FlowCellsWithFlow(g) + 1) / 2));
}

// The stored value behind a parsed coordinate (1/4 px), or -1.
int StoredCoordinate(float v) {
  // Only exact quarter pixels from 0 to 16383.75 px are accepted; NaN fails the first comparison.
  const float q = v * 4;
  if (!(q >= 0 && q <= 65535) || q != std::floor(q)) return -1;
  return static_cast<int>(q);
}

std::uint16_t Get16(const std::uint8_t* p, int index) {
  std::uint16_t v;
  // memcpy reads unaligned u16 values in host byte order without breaking aliasing rules.
  std::memcpy(&v, p + 2 * index, 2);
  return v;
}
void Put16(std::uint8_t* p, int index, int v) {
  const auto u = static_cast<std::uint16_t>(v);
  std::memcpy(p + 2 * index, &u, 2);
}

}  // namespace

// Whether plane k of cylinder i is stored (not zero, and not the whole disc's valid cells).
bool Stored(const MatchSet& s, int k, int i, std::uint64_t disc) {
  // A plane 0 equal to the whole disc is not stored; presence bit 7 stands for it instead.
  return s.planes[k][i] != 0 && !(k == 0 && s.planes[0][i] == disc);
}

std::size_t PackedWords(const MatchSet& s) {
  const std::uint64_t disc = DiscCells();
  std::size_t planes = 0;
  for (int i = 0; i < s.count; ++i) {
    for (int k = 0; k < kPlanes; ++k)
      planes += Stored(s, k, i, disc);
  }
  return LayoutOf(s.count).cylinders + planes + FlowWords(s.flow);
}

bool PackSet(const MatchSet& s, std::span<std::uint64_t> out) {
  const std::size_t words = PackedWords(s);
  // The size and count are checked before anything is written.
  if (out.size() < words || s.count < 0 || s.count > kTemplateCapacity) return false;
  // Zeroed first because the presence bytes and flow nibbles are ORed in and the padding must read
  // as zero.
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(words), 0);
  const int n = s.count;
  const Layout l = LayoutOf(n);
  // The number of plane words stored, kept in the header so that UnpackFlowCodes can find the flow
  // section.
  const std::size_t cylinder_words = words - l.cylinders - FlowWords(s.flow);
  std::uint64_t* w = out.data();
  w[0] = static_cast<std::uint64_t>(n) | static_cast<std::uint64_t>(s.kind) << 8 |
         static_cast<std::uint64_t>(s.flow.cols) << 16 |
         static_cast<std::uint64_t>(s.flow.rows) << 24 | static_cast<std::uint64_t>(s.width) << 32 |
         static_cast<std::uint64_t>(s.height) << 48;
  w[1] = static_cast<std::uint64_t>(s.flow.cell) | cylinder_words << 16 | words << 32;
  auto* pos = reinterpret_cast<std::uint8_t*>(w + l.positions);
  auto* presence = reinterpret_cast<std::uint8_t*>(w + l.presence);
  std::uint64_t* cyl = w + l.cylinders;
  const std::uint64_t disc = DiscCells();
  for (int i = 0; i < n; ++i) {
    const int x4 = StoredCoordinate(s.x[i]), y4 = StoredCoordinate(s.y[i]);
    // The angle is quantised, and the round-trip check below accepts it only if StoredAngle gives
    // back exactly the parsed value.
    const int stored = static_cast<int>(std::lround(s.angle[i] / StoredAngle(1)));
    if (x4 < 0 || y4 < 0 || stored < 0 || stored > 65535 || StoredAngle(stored) != s.angle[i]) {
      return false;
    }
    Put16(pos, i, x4);
    Put16(pos, n + i, y4);
    Put16(pos, 2 * n + i, stored);
    std::uint8_t present = s.planes[0][i] == disc ? 0x80 : 0;
    for (int k = 0; k < kPlanes; ++k) {
      if (!Stored(s, k, i, disc)) continue;
      // Plane words go out in k order, the order UnpackSet reads them back.
      present |= static_cast<std::uint8_t>(1u << k);
      *cyl++ = s.planes[k][i];
    }
    presence[i] = present;
  }
  if (!s.flow.empty()) {
    auto* codes = reinterpret_cast<std::uint8_t*>(cyl);
    const int cells = s.flow.cols * s.flow.rows;
    std::uint8_t* periods = codes + (cells + 1) / 2;
    int p = 0;  // the periods of the cells with flow only, in cell order
    for (int c = 0; c < cells; ++c) {
      // Even cells take the low nibble and odd cells the high: cell 5 goes to the high nibble of
      // byte 2.
      codes[c / 2] |= static_cast<std::uint8_t>((s.flow.code[c] & 15) << (4 * (c & 1)));
      if (s.flow.code[c] == 0) continue;
      // p counts only the cells with flow, so the periods stay dense.
      periods[p / 2] |= static_cast<std::uint8_t>((s.flow.period[c] & 15) << (4 * (p & 1)));
      ++p;
    }
  }
  return true;
}

std::size_t RecordWords(const std::uint64_t* record) {
  return static_cast<std::size_t>(record[1] >> 32);
}

void UnpackSet(const std::uint64_t* record, MatchSet& out) {
  const std::uint64_t h = record[0];
  const int n = static_cast<int>(h & 0xFF);
  // The previous count is kept so that planes of minutiae n..before-1 left over from a larger set
  // are cleared below; planes past before are already zero by precondition.
  const int before = out.count;
  out.count = n;
  out.kind = static_cast<FeatureKind>(h >> 8 & 0xFF);
  out.flow.cols = static_cast<int>(h >> 16 & 0xFF);
  out.flow.rows = static_cast<int>(h >> 24 & 0xFF);
  out.width = static_cast<int>(h >> 32 & 0xFFFF);
  out.height = static_cast<int>(h >> 48 & 0xFFFF);
  out.flow.cell = static_cast<int>(record[1] & 0xFFFF);
  const Layout l = LayoutOf(n);
  const auto* pos = reinterpret_cast<const std::uint8_t*>(record + l.positions);
  for (int i = 0; i < n; ++i) {
    out.x[i] = Get16(pos, i) / 4.0f;
    out.y[i] = Get16(pos, n + i) / 4.0f;
  }
  // StoredAngle and UnitVector, without a call a minutia (the unit angle is exact: 1 x unit).
  static const float unit = StoredAngle(1);
  static const std::pair<float, float>* const units = UnitVectors();
  for (int i = 0; i < n; ++i) {
    const int stored = Get16(pos, 2 * n + i);
    out.angle[i] = static_cast<float>(stored) * unit;
    // The mask assumes kUnitVectors is a power of two.
    const auto& [c, sn] = units[(stored >> kUnitVectorShift) & (kUnitVectors - 1)];
    out.cos_angle[i] = c;
    out.sin_angle[i] = sn;
  }
  // Each plane word where its bit is set; the next stored word (or the flow's first, or zero
  // padding) is read either way.
  const auto* presence = reinterpret_cast<const std::uint8_t*>(record + l.presence);
  const std::uint64_t* cyl = record + l.cylinders;
  static const std::uint64_t disc = DiscCells();
  for (int i = 0; i < n; ++i) {
    const unsigned present = presence[i];
    // 0 - (present >> 7) is all ones when bit 7 is set and zero otherwise, so whole is either the
    // disc or 0, with no branch.
    const std::uint64_t whole = disc & (std::uint64_t{0} - (present >> 7));
    for (int k = 0; k < kPlanes; ++k) {
      const unsigned has = present >> k & 1;
      // The word is always read and then masked, and cyl moves only when the bit is set: presence
      // 0b101 takes planes 0 and 2 from consecutive words and leaves plane 1 zero.
      out.planes[k][i] = *cyl & (std::uint64_t{0} - has);
      cyl += has;
    }
    // When bit 7 is set plane 0 was not stored and reads 0 here, so ORing puts the whole disc in
    // its place.
    out.planes[0][i] |= whole;
  }
  for (int i = n; i < before; ++i) {
    for (auto& plane : out.planes)
      plane[i] = 0;
  }
  // Type and reliability are not in the record, so they are zeroed.
  out.type.fill(0);
  out.reliability.fill(0);
}

void UnpackFlowCodes(const std::uint64_t* record, MatchSet& out) {
  const int n = static_cast<int>(record[0] & 0xFF);
  const std::size_t cylinder_words = record[1] >> 16 & 0xFFFF;
  const auto* codes =
      reinterpret_cast<const std::uint8_t*>(record + LayoutOf(n).cylinders + cylinder_words);
  // Uses out.flow's cols and rows, which UnpackSet wrote from the header.
  const int cells = out.flow.empty() ? 0 : out.flow.cols * out.flow.rows;
  const auto unpack = [cells](const std::uint8_t* from, std::array<std::uint8_t, kFlowCells>& to) {
    // Cells are unpacked in pairs, then an odd last cell, then the rest of the array is zeroed.
    for (int c = 0; c + 1 < cells; c += 2) {
      to[c] = from[c / 2] & 15;
      to[c + 1] = static_cast<std::uint8_t>(from[c / 2] >> 4);
    }
    if (cells % 2 != 0) to[cells - 1] = from[cells / 2] & 15;
    std::fill(to.begin() + cells, to.end(), 0);
  };
  unpack(codes, out.flow.code);
  const std::uint8_t* periods = codes + (cells + 1) / 2;
  int p = 0;
  // The period index p moves on only at cells with flow, as PackSet wrote them; other cells get
  // period 0.
  for (int c = 0; c < cells; ++c) {
    std::uint8_t period = 0;
    if (out.flow.code[c] != 0) {
      period = static_cast<std::uint8_t>(periods[p / 2] >> (4 * (p & 1)) & 15);
      ++p;
    }
    out.flow.period[c] = period;
  }
  std::fill(out.flow.period.begin() + cells, out.flow.period.end(), 0);
}

}  // namespace fpengine
