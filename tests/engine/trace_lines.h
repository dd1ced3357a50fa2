#pragma once
// Checks on the trace lines a TraceCapture collected.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace_capture.h"

namespace enginetest {

// Whether `expected` appear in `lines` in this order (other lines may come between).
inline ::testing::AssertionResult HasInOrder(const std::vector<std::string>& lines,
                                             const std::vector<std::string>& expected) {
  std::size_t at = 0;
  for (const auto& want : expected) {
    while (at < lines.size() && lines[at] != want)
      ++at;
    if (at == lines.size()) {
      std::string all;
      for (const auto& l : lines)
        all += "\n  " + l;
      return ::testing::AssertionFailure() << "missing (in order): '" << want << "' in" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// How many lines start with `prefix`.
inline int CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const auto& l : lines)
    n += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace enginetest
