/*
 * Runs the command service's listener inside the test process on a loopback port the system picks,
 * with a main window that passes accept messages to the listener. Tests open client connections
 * and drive the platform message loop in short slices until a condition holds or a time limit
 * passes, then read the framed replies. Trace lines reach the viewer stub; Lines() writes a
 * numbered marker and waits for it, so every earlier line has arrived by then. SetUp needs the
 * viewer listening before FindLogViewer and Start; TearDown destroys the window, closes the
 * listener and pumps briefly before ForgetLogViewer.
 */
#pragma once
// A command service on a loopback port inside the test process: a main window that hands accept
// events to the listener, client connections, and the trace lines captured by a viewer stub.

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "logrecord/log_record.h"
#include "main_sock.h"
#include "platform/window.h"
#include "protocol_client.h"
#include "server.h"
#include "service_messages.h"
#include "service_settings.h"
#include "trace.h"
#include "viewer_stub.h"

namespace servicetest {

using dedalctl::Bytes;

// Neither pointer is owned; the fixture's members outlive the window, which TearDown and Start
// destroy first.
class TestMainWnd : public platform::CWindow {
 public:
  TestMainWnd(service::CMainSock* sock, const service::ServiceSettings* settings)
      : sock_(sock), settings_(settings) {}
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) override {
    if (msg == WM_SOCKACCEPT) {
      // The settings are read at each accept, so a change to the fixture's settings after Start
      // applies to every later connection.
      sock_->OnAccept(Handle(), *settings_);
      return 0;
    }
    return CWindow::WndProc(msg, w, l);
  }

 private:
  service::CMainSock* sock_;
  const service::ServiceSettings* settings_;
};

// Copies every byte of the string, embedded zero bytes included.
inline Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(viewer.Listening());
    FindLogViewer(false);
    // Registration lasts for the process, so only the first test registers each class.
    if (!platform::IsWindowClassRegistered("TestMain")) platform::RegisterWindowClass("TestMain");
    if (!platform::IsWindowClassRegistered(service::kServerWindowClass)) {
      ASSERT_TRUE(service::CServer::RegisterClass());
    }
    Start();
  }
  void TearDown() override {
    if (platform::IsWindow(main)) platform::DestroyWindow(main);
    mainSock.Close();
    Pump(5);
    ForgetLogViewer();
  }
  // (Re)starts the listener with the current settings.
  void Start() {
    // The old window goes before the listener closes, so no accept reaches a stale window.
    if (platform::IsWindow(main)) platform::DestroyWindow(main);
    mainSock.Close();
    main = platform::CreateWindow<TestMainWnd>("TestMain", "", 0, &mainSock, &settings);
    ASSERT_NE(main, 0u);
    // A false result is what the test accepts as success; port 0 lets the system choose, and the
    // chosen port is read back next.
    ASSERT_FALSE(mainSock.Listen(main, 0, WM_SOCKACCEPT));
    port = mainSock.Port();
  }

  void Pump(int ms) {
    // The single-shot timer posts a quit after ms, so RunMessageLoop returns once the messages of
    // that span are handled.
    QTimer::singleShot(ms, [] { platform::PostQuitMessage(0); });
    platform::RunMessageLoop();
  }
  // Runs the loop until `done` or a time limit.
  template <class F>
  bool PumpUntil(F done, int ms = 3000) {
    // Checks done before each 2 ms slice: true at once if it already holds, false only after the
    // deadline passes.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Pump(2);
    }
    return true;
  }

  // A client connection that the service has accepted (its connection window exists).
  dedalctl::Connection Connect(bool waitForWindow = true) {
    dedalctl::Connection c;
    // The last child window is taken as the newest connection window; 0 when there is none.
    auto newest = [&] {
      auto children = platform::ChildWindows(main);
      return children.empty() ? platform::HWND{0} : children.back();
    };
    platform::HWND before = newest();
    EXPECT_TRUE(c.Connect("127.0.0.1", port, std::chrono::milliseconds(2000)));
    c.SetNonBlocking();
    if (waitForWindow) {
      // Assumes each new connection window gets a larger handle than those before it.
      EXPECT_TRUE(PumpUntil([&] { return newest() > before; }));
    }
    return c;
  }
  service::CServer* Server(std::size_t i = 0) {
    auto children = platform::ChildWindows(main);
    if (i >= children.size()) return nullptr;
    auto* w = dynamic_cast<service::CServWnd*>(platform::WindowFromHandle(children[i]));
    return w ? w->Server() : nullptr;
  }
  void Send(dedalctl::Connection& c, const Bytes& bytes) { ASSERT_TRUE(c.SendAll(bytes)); }
  // Runs the loop until n more replies have arrived on c (or a time limit); returns them.
  std::vector<Bytes> Replies(dedalctl::Connection& c, std::size_t n, int ms = 3000) {
    // May return more than n frames if they arrive together, or fewer on time-out.
    std::vector<Bytes> got;
    PumpUntil(
        [&] {
          c.Pump();
          while (auto f = c.Reader().Next())
            got.push_back(*f);
          return got.size() >= n;
        },
        ms);
    return got;
  }
  // Runs the loop for a while and returns what arrived.
  std::vector<Bytes> RepliesWithin(dedalctl::Connection& c, int ms) {
    std::vector<Bytes> got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Always runs the whole span, so a test can show that nothing arrives.
    while (std::chrono::steady_clock::now() < end) {
      Pump(2);
      c.Pump();
      while (auto f = c.Reader().Next())
        got.push_back(*f);
    }
    return got;
  }
  bool WaitClosedByService(dedalctl::Connection& c, int ms = 3000) {
    return PumpUntil(
        [&] {
          c.Pump();
          // Frames are drained and dropped so the reader can reach the close.
          while (c.Reader().Next()) {
          }
          return c.Closed();
        },
        ms);
  }

  // Every trace line written so far (waits for them to reach the viewer stub).
  std::vector<std::string> Lines() {
    // The counter makes each marker unique, so an older marker never ends the wait; the returned
    // texts include the marker itself.
    std::string marker = "--marker " + std::to_string(++markers) + "--";
    LogMsg("%s", marker.c_str());
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
      auto texts = AllTexts();
      if (std::find(texts.begin(), texts.end(), marker) != texts.end() ||
          std::chrono::steady_clock::now() > end)
        return texts;
      // Waits up to 20 ms for one block more than already read before decoding again.
      viewer.WaitForBlocks(texts.size() + 1, 20);
    }
  }
  std::vector<std::string> AllTexts() {
    std::vector<std::string> texts;
    for (const auto& b : viewer.Blocks()) {
      // Blocks that fail to decode are skipped.
      if (auto r = logrecord::DecodeLogRecord(b.data)) texts.push_back(r->text);
    }
    return texts;
  }
  int CountLines(const std::string& text) {
    auto lines = Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
  }
  bool HasLineStarting(const std::string& prefix) {
    for (const auto& l : Lines()) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  // Declared first, so the viewer is built before and destroyed after the service members.
  testsupport::ViewerStub viewer;
  service::ServiceSettings settings;
  service::CMainSock mainSock;
  platform::HWND main = 0;
  std::uint16_t port = 0;
  int markers = 0;
};

}  // namespace servicetest
