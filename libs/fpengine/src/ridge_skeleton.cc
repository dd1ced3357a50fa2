#include "ridge_skeleton.h"

#include <array>
#include <bit>

namespace fpengine {
namespace {

constexpr int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

std::array<std::uint8_t, 256> MakeGroupTable() {
  std::array<std::uint8_t, 256> t{};
  for (int code = 0; code < 256; ++code) {
    int parent[8];
    for (int i = 0; i < 8; ++i)
      parent[i] = i;
    auto find = [&](int i) {
      while (parent[i] != i)
        i = parent[i];
      return i;
    };
    auto join = [&](int a, int b) {
      if ((code >> a & 1) && (code >> b & 1)) parent[find(a)] = find(b);
    };
    for (int i = 0; i < 8; ++i)
      join(i, (i + 1) % 8);  // ring neighbours touch
    for (int i = 0; i < 8; i += 2)
      join(i, (i + 2) % 8);  // N-E, E-S, S-W, W-N touch diagonally
    int groups = 0;
    for (int i = 0; i < 8; ++i) {
      if ((code >> i & 1) && find(i) == i) ++groups;
    }
    t[code] = static_cast<std::uint8_t>(groups);
  }
  return t;
}

const std::array<std::uint8_t, 256>& GroupTable() {
  static const std::array<std::uint8_t, 256> table = MakeGroupTable();
  return table;
}

// Zhang-Suen deletion tables for the two sub-iterations.
std::array<std::array<bool, 256>, 2> MakeThinTables() {
  std::array<std::array<bool, 256>, 2> t{};
  for (int code = 0; code < 256; ++code) {
    auto P = [&](int i) { return (code >> i) & 1; };  // 0 N, 1 NE, 2 E, 3 SE, 4 S, 5 SW, 6 W, 7 NW
    const int b = std::popcount(static_cast<unsigned>(code));
    int a = 0;
    for (int i = 0; i < 8; ++i)
      a += (!P(i) && P((i + 1) % 8));
    const bool base = b >= 2 && b <= 6 && a == 1;
    t[0][code] = base && !(P(0) && P(2) && P(4)) && !(P(2) && P(4) && P(6));
    t[1][code] = base && !(P(0) && P(2) && P(6)) && !(P(0) && P(4) && P(6));
  }
  return t;
}

void RemoveSmallComponents(BytePlane& plane, std::uint8_t value, int min_area) {
  std::vector<int> label(plane.values.size(), 0), members, stack;
  int next = 1;
  for (int start = 0; start < static_cast<int>(plane.values.size()); ++start) {
    if (plane.values[start] != value || label[start]) continue;
    members.clear();
    stack.push_back(start);
    label[start] = next;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      members.push_back(i);
      const int x = i % plane.width, y = i / plane.width;
      for (int k = 0; k < 8; ++k) {
        if (value == 0 && (k & 1))
          continue;  // valleys: 4-connected, the dual of 8-connected ridges
        const int nx = x + kDx[k], ny = y + kDy[k];
        if (!plane.contains(nx, ny)) continue;
        const int j = ny * plane.width + nx;
        if (plane.values[j] == value && !label[j]) {
          label[j] = next;
          stack.push_back(j);
        }
      }
    }
    ++next;
    if (static_cast<int>(members.size()) < min_area) {
      for (int i : members)
        plane.values[i] = value ? 0 : 1;
    }
  }
}

}  // namespace

int NeighbourCode(const BytePlane& plane, int x, int y) {
  int code = 0;
  for (int k = 0; k < 8; ++k) {
    const int nx = x + kDx[k], ny = y + kDy[k];
    if (plane.contains(nx, ny) && plane.at(nx, ny)) code |= 1 << k;
  }
  return code;
}

int NeighbourGroups(int code) {
  return GroupTable()[code & 0xFF];
}

BytePlane ComputeRidgeSkeleton(const BytePlane& ridges, int min_area) {
  BytePlane s = ridges;
  RemoveSmallComponents(s, 1, min_area);
  RemoveSmallComponents(s, 0, min_area);
  static const auto tables = MakeThinTables();
  std::vector<int> active;
  for (int i = 0; i < static_cast<int>(s.values.size()); ++i) {
    if (s.values[i]) active.push_back(i);
  }
  std::vector<int> doomed;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int sub = 0; sub < 2; ++sub) {
      doomed.clear();
      for (int i : active) {
        if (!s.values[i]) continue;
        const int code = NeighbourCode(s, i % s.width, i / s.width);
        if (tables[sub][code]) doomed.push_back(i);
      }
      for (int i : doomed)
        s.values[i] = 0;
      changed = changed || !doomed.empty();
    }
    std::erase_if(active, [&](int i) { return s.values[i] == 0; });
  }
  // Remove the remaining redundant pixels (staircase corners) one at a time, so that every
  // line is one pixel wide in the 8-connected sense.
  for (int i : active) {
    const int code = NeighbourCode(s, i % s.width, i / s.width);
    if (std::popcount(static_cast<unsigned>(code)) >= 2 && NeighbourGroups(code) == 1) {
      s.values[i] = 0;
    }
  }
  return s;
}

}  // namespace fpengine
