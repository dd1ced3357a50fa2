#pragma once
// Collects the trace lines written while it lives (through the standard-error mirror).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "trace.h"

class TraceCapture {
 public:
  TraceCapture() {
    FindLogViewer(true);
    ::testing::internal::CaptureStderr();
  }
  ~TraceCapture() {
    if (!taken_) ::testing::internal::GetCapturedStderr();
    ForgetLogViewer();
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Everything written so far, time stamps included; ends the capture.
  std::string Text() {
    taken_ = true;
    return ::testing::internal::GetCapturedStderr();
  }

  // The lines so far without the "HH:MM:SS " the mirror puts in front; ends the capture.
  std::vector<std::string> Lines() {
    std::istringstream text(Text());
    ForgetLogViewer();
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
      lines.push_back(line.size() >= 9 && line[2] == ':' && line[5] == ':' ? line.substr(9) : line);
    return lines;
  }

 private:
  bool taken_ = false;
};
