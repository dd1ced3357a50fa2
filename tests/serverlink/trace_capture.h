#pragma once
// Collects the trace lines written while it lives (through the standard-error mirror).

#include <gtest/gtest.h>

#include <string>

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
  std::string Text() {
    taken_ = true;
    return ::testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};
