#pragma once
// Collects the trace lines written while it lives (through the standard-error mirror), without
// the time stamp the mirror puts in front.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "trace.h"

namespace enginetest {

class TraceLines {
 public:
  TraceLines() {
    FindLogViewer(true);
    ::testing::internal::CaptureStderr();
  }
  ~TraceLines() {
    if (!taken_) ::testing::internal::GetCapturedStderr();
    ForgetLogViewer();
  }
  TraceLines(const TraceLines&) = delete;
  TraceLines& operator=(const TraceLines&) = delete;

  // The lines so far; ends the capture.
  std::vector<std::string> Take() {
    taken_ = true;
    std::istringstream text(::testing::internal::GetCapturedStderr());
    ForgetLogViewer();
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
      // "HH:MM:SS " in front of each line.
      lines.push_back(line.size() >= 9 && line[2] == ':' && line[5] == ':' ? line.substr(9) : line);
    }
    return lines;
  }

 private:
  bool taken_ = false;
};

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
