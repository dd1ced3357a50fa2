#pragma once
// Shared set-up of the reader library's tests: two virtual readers on a control socket in the
// test's private runtime directory, windows that record their reader notifications, and a
// control client that lets the loop run while it waits.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fpreader/rdr.h"
#include "platform/window.h"

namespace fpreadertest {

inline constexpr platform::UINT WM_FPNOTIFY = platform::WM_APP + 19;

// One notification as a window received it; a sample record's bytes are copied and the record
// released at once, as the program does.
struct Notice {
  platform::HWND hWnd;
  platform::WPARAM code;
  platform::LPARAM lParam;
  std::vector<std::uint8_t> sample;
};

// A window that records its notifications; `destroyOnTouch` makes it destroy itself when it
// receives code 5.
class NoticeWindow : public platform::CWindow {
 public:
  NoticeWindow(std::vector<Notice>* log, bool destroyOnTouch)
      : log_(log), destroyOnTouch_(destroyOnTouch) {}
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) override;

 private:
  std::vector<Notice>* log_;
  bool destroyOnTouch_;
};

// Runs the message loop for about `ms` milliseconds.
void Pump(int ms);
// Runs the loop until `done` returns true or a generous limit passes; false on the limit.
template <class F>
bool PumpUntil(F done, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Pump(2);
  }
  return true;
}

// A client of the control socket in this process: sends without blocking and lets the loop
// (and so the library) run while it waits for replies.
class ControlClient {
 public:
  explicit ControlClient(const std::string& path);
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  void Send(std::string_view bytes);
  void Send(const std::vector<std::uint8_t>& bytes);
  // The next reply line (without LF), or "<closed>" / "<timeout>".
  std::string Line();
  // Lines up to and including the final "ok"/"error" line.
  std::vector<std::string> Reply();
  // A command line and its reply's final line.
  std::string Command(const std::string& line);
  // True once the library has closed the connection (all pending lines read).
  bool ClosedByPeer();
  void Close();

 private:
  bool Fill();  // reads what is there; false at end of stream
  int fd_ = -1;
  bool eof_ = false;
  std::string in_;
};

// Bytes of a sample of the given size with a recognisable pixel pattern.
std::vector<std::uint8_t> MakeSample(int width, int height, int ppi = 500);
// The bytes of a "sample N [SERIAL]" command followed by the sample.
std::string SampleCommand(const std::vector<std::uint8_t>& sample, const std::string& serial = "");

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // RdrConfigure with `settings` and RdrInit, both expected to succeed.
  void Start();
  // RdrTerm for every successful Start.
  void StopAll();
  platform::HWND MakeWindow(bool destroyOnTouch = false);
  // The identities enumerated now.
  std::vector<RdrGuid> Readers();
  // An acquisition on `uid` for `hWnd`, started.
  RdrHandle Acquire(const RdrGuid& uid, platform::HWND hWnd);
  // Notices received by one window.
  std::vector<Notice> NoticesOf(platform::HWND hWnd) const;
  // Runs the loop until at least n notices have arrived in all.
  bool WaitNotices(std::size_t n) {
    return PumpUntil([&] { return notices.size() >= n; });
  }
  // Runs the loop until every message posted so far has been handled (the queue keeps order).
  void Drain();
  int CountTraces(const std::string& part) const;
  std::string Traces() const;

  RdrSettings settings;
  std::string socketPath;
  std::vector<Notice> notices;
  std::vector<std::string> traces;
  std::vector<platform::HWND> windows;
  int starts = 0;

 private:
  platform::HWND drainWindow_ = 0;
  int drained_ = 0;
};

}  // namespace fpreadertest
