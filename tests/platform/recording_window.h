#pragma once
// A window for tests: records every message it gets and runs an optional reaction to each.

#include <functional>
#include <vector>

#include "platform/window.h"

namespace platform::testing {

struct Received {
  HWND hWnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class RecordingWindow : public CWindow {
 public:
  using Reaction = std::function<void(RecordingWindow&, UINT, WPARAM, LPARAM)>;
  RecordingWindow(std::vector<Received>* log, Reaction react = {})
      : log_(log), react_(std::move(react)) {}
  LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override {
    if (log_) log_->push_back({Handle(), msg, w, l});
    if (react_) react_(*this, msg, w, l);
    return CWindow::WndProc(msg, w, l);
  }

 private:
  std::vector<Received>* log_;
  Reaction react_;
};

// Registers the test window class once.
inline void EnsureTestClass() {
  if (!IsWindowClassRegistered("TestWindow")) RegisterWindowClass("TestWindow");
}

}  // namespace platform::testing
