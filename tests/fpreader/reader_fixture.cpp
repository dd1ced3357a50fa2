/*
 * These are the shared helpers for the reader library's tests. NoticeWindow appends every reader
 * notification to the fixture's `notices`, copying a sample record's bytes and freeing it at once.
 * Pump runs the platform message loop for a few milliseconds, and ControlClient sends and receives
 * without blocking, pumping between tries so the library in this same process can serve it.
 * ReaderTest configures two virtual readers, counts successful starts so StopAll balances them
 * with RdrTerm, and at TearDown checks that every buffer the library handed out came back.
 */
#include "reader_fixture.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTimer>

#include <cerrno>
#include <cstring>

#include "fpengine/sample_format.h"
#include "platform/instance_lock.h"
#include "recording_window.h"

namespace fpreadertest {

platform::LRESULT NoticeWindow::WndProc(platform::UINT msg, platform::WPARAM w,
                                        platform::LPARAM l) {
  if (msg != WM_FPNOTIFY) return CWindow::WndProc(msg, w, l);
  Notice n{Handle(), w, l, {}};
  // Only a completed notice with a nonzero lParam carries a record. Freeing it here keeps
  // RdrBuffersOutstanding at zero for the TearDown check.
  if (w == RDR_WN_COMPLETED && l != 0) {
    auto* record = reinterpret_cast<CSampleRecord*>(l);
    n.sample.assign(record->pBytes, record->pBytes + record->nBytes);
    RdrBufferFree(record);
  }
  log_->push_back(std::move(n));
  // The notice is logged before the window is destroyed, so the touch is still recorded.
  if (destroyOnTouch_ && w == RDR_WN_FINGER_TOUCHED) platform::DestroyWindow(Handle());
  return 0;
}

void Pump(int ms) {
  // The timer posts a quit after `ms`, which ends RunMessageLoop; Pump(2) thus runs the loop for
  // about 2 ms.
  QTimer::singleShot(ms, [] { platform::PostQuitMessage(0); });
  platform::RunMessageLoop();
}

ControlClient::ControlClient(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path too long for sun_path leaves `fd_` at -1. Send then does nothing, and Line returns
  // "<timeout>" at once, because Fill fails without setting `eof_`.
  if (path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A failed connect is closed, giving the same state as a path that is too long.
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) Close();
}

ControlClient::~ControlClient() {
  Close();
}

void ControlClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ControlClient::Send(std::string_view bytes) {
  std::size_t sent = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fd_ >= 0 && sent < bytes.size() && std::chrono::steady_clock::now() < end) {
    const ssize_t n =
        ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      Pump(1);  // the library reads meanwhile
    } else {
      return;  // the library closed the connection; what it said is still there to read
    }
  }
}

void ControlClient::Send(const std::vector<std::uint8_t>& bytes) {
  Send(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool ControlClient::Fill() {
  // After end of stream nothing more is read, but lines already in `in_` can still be taken.
  if (fd_ < 0 || eof_) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      in_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      eof_ = true;
      return false;
    } else {
      return true;
    }
  }
}

std::string ControlClient::Line() {
  // Waiting stops once a full line is buffered or nothing more can arrive; PumpUntil's five-second
  // limit yields "<timeout>".
  PumpUntil([&] { return !Fill() || in_.find('\n') != std::string::npos; });
  const std::size_t lf = in_.find('\n');
  if (lf == std::string::npos) return eof_ ? "<closed>" : "<timeout>";
  std::string line = in_.substr(0, lf);
  in_.erase(0, lf + 1);
  return line;
}

std::vector<std::string> ControlClient::Reply() {
  std::vector<std::string> lines;
  for (;;) {
    lines.push_back(Line());
    const std::string& l = lines.back();
    // Earlier lines, such as list's per-reader lines, are kept and reading goes on. Marker lines
    // also end the reply, so a dead connection cannot loop forever.
    if (l.rfind("ok", 0) == 0 || l.rfind("error", 0) == 0 || l[0] == '<') return lines;
  }
}

std::string ControlClient::Command(const std::string& line) {
  Send(line + "\n");
  return Reply().back();
}

bool ControlClient::ClosedByPeer() {
  return PumpUntil([&] {
    Fill();
    return eof_;
  });
}

std::vector<std::uint8_t> MakeSample(int width, int height, int ppi) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(x * 7 + y * 13);
  }
  return *fpsample::BuildSample({width, height, ppi}, pixels);
}

std::string SampleCommand(const std::vector<std::uint8_t>& sample, const std::string& serial) {
  // The length is the decimal byte count of the whole sample. The serial is optional, and the
  // sample bytes follow the LF directly.
  std::string out = "sample " + std::to_string(sample.size());
  if (!serial.empty()) out += " " + serial;
  out += "\n";
  out.append(sample.begin(), sample.end());
  return out;
}

void ReaderTest::SetUp() {
  platform::testing::EnsureTestClass();
  socketPath = platform::RuntimeDirectory() + "/readers-test.sock";
  settings.virtualSerials = {"4711", "4712"};
  settings.controlSocket = socketPath;
  // The sink captures `this`, which is why TearDown resets the configuration before the fixture
  // goes away.
  settings.trace = [this](const std::string& line) { traces.push_back(line); };
}

void ReaderTest::TearDown() {
  StopAll();
  RdrConfigure(RdrSettings{});  // the trace sink points into this test
  for (platform::HWND h : windows) {
    if (platform::IsWindow(h)) platform::DestroyWindow(h);
  }
  Drain();  // messages still queued are released with their windows gone
  EXPECT_EQ(RdrBuffersOutstanding(), 0u) << "every handed-out buffer came back";
}

void ReaderTest::Start() {
  ASSERT_EQ(RdrConfigure(settings), RDR_OK);
  ASSERT_EQ(RdrInit(), RDR_OK) << Traces();
  // ASSERT returns before this line on failure, so `starts` counts only successful inits, and
  // StopAll calls RdrTerm that many times.
  ++starts;
}

void ReaderTest::StopAll() {
  for (; starts > 0; --starts)
    EXPECT_EQ(RdrTerm(), RDR_OK);
}

platform::HWND ReaderTest::MakeWindow(bool destroyOnTouch) {
  platform::HWND h =
      platform::CreateWindow<NoticeWindow>("TestWindow", "", 0, &notices, destroyOnTouch);
  EXPECT_NE(h, 0u);
  windows.push_back(h);
  return h;
}

std::vector<RdrGuid> ReaderTest::Readers() {
  std::uint32_t count = 0;
  RdrGuid* ids = nullptr;
  EXPECT_EQ(RdrEnumerateDevices(&count, &ids), RDR_OK);
  // The library's array is copied, then handed back so it does not count as outstanding.
  std::vector<RdrGuid> out(ids, ids + count);
  RdrBufferFree(ids);
  return out;
}

RdrHandle ReaderTest::Acquire(const RdrGuid& uid, platform::HWND hWnd) {
  RdrHandle handle = 0;
  EXPECT_EQ(RdrCreateAcquisition(3, &uid, RDR_DATA_RAW_SAMPLE, hWnd, WM_FPNOTIFY, &handle), RDR_OK);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(RdrStartAcquisition(handle), RDR_OK);
  return handle;
}

std::vector<Notice> ReaderTest::NoticesOf(platform::HWND hWnd) const {
  std::vector<Notice> out;
  for (const Notice& n : notices) {
    if (n.hWnd == hWnd) out.push_back(n);
  }
  return out;
}

void ReaderTest::Drain() {
  constexpr platform::UINT kMarker = platform::WM_APP + 100;
  if (!platform::IsWindow(drainWindow_)) {
    // The window is created once and reused, and it counts only the marker message.
    drainWindow_ = platform::CreateWindow<platform::testing::RecordingWindow>(
        "TestWindow", "", 0, nullptr,
        [this](platform::testing::RecordingWindow&, platform::UINT msg, platform::WPARAM,
               platform::LPARAM) { drained_ += msg == kMarker; });
    windows.push_back(drainWindow_);
  }
  const int before = drained_;
  // The queue keeps order, so once the marker is handled, every message posted before it has been
  // handled too.
  ASSERT_TRUE(platform::PostMessage(drainWindow_, kMarker, 0, 0));
  EXPECT_TRUE(PumpUntil([&] { return drained_ > before; }));
}

int ReaderTest::CountTraces(const std::string& part) const {
  int n = 0;
  for (const std::string& t : traces)
    n += t.find(part) != std::string::npos;
  return n;
}

std::string ReaderTest::Traces() const {
  std::string all;
  for (const std::string& t : traces)
    all += t + "\n";
  return all;
}

}  // namespace fpreadertest
