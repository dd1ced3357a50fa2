// The driver with two virtual readers fed through their control socket: selection, a reader
// that comes and goes, and the capture binding that follows the latest window.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "control_client.h"
#include "driver.h"
#include "fpreader/sample_record.h"
#include "platform/window.h"
#include "sample.h"
#include "synthetic_print.h"
#include "trace_lines.h"

namespace {

using enginetest::HasInOrder;

// The environment sets both once. Every test skips while g_ready is false, and Feed connects to
// g_socket.
std::string g_socket;
bool g_ready = false;

class ReadersEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/engine-readers-XXXXXX";
    // mkdtemp fills in the X's in place. If it fails, SetUp returns with g_ready still false, so
    // every test skips.
    if (!::mkdtemp(pattern)) return;
    dir_ = pattern;
    g_socket = dir_ + "/lectores.sock";
    RdrSettings settings;
    // Two virtual readers, A1 then B2, driven through a socket in the new folder; Configure comes
    // before Begin.
    settings.virtualSerials = {"A1", "B2"};
    settings.controlSocket = g_socket;
    Driver().Configure(settings);
    // Ready only when both Begin and GetContext return 0.
    g_ready = Driver().Begin() == 0 && Driver().GetContext() == 0;
  }
  void TearDown() override {
    // Shuts down in the reverse order of SetUp. The error_code overload keeps a failed removal
    // from throwing.
    Driver().FreeContext();
    Driver().End();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::string dir_;
};

// Registered during static initialisation, before the tests run; gtest owns the environment from
// here on.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ReadersEnvironment);

// Sends one control command from another thread while this one runs the reader library's
// loop; returns the reply's last line. Posted notifications are delivered before it returns.
std::string Feed(const std::string& line, std::vector<std::uint8_t> bytes = {}) {
  // Atomic because the client thread writes it while this thread polls it.
  std::atomic<bool> done{false};
  std::string last;
  std::thread client([&] {
    fpfeed::ControlClient c;
    std::string error;
    std::vector<std::string> reply;
    if (c.Connect(g_socket, 10000, &error) == fpfeed::ControlClient::ConnectResult::kConnected &&
        c.Exchange(line, bytes, &reply, &error) && !reply.empty()) {
      last = reply.back();
    } else {
      // A failed connect or exchange, or an empty reply, returns "client: " plus the error, so the
      // callers' "ok" checks fail.
      last = "client: " + error;
    }
    done = true;
  });
  // The command is served by the reader library's loop on this thread, so events are pumped in
  // slices of up to 10 ms until the client is done. Without this the client would wait out its
  // connect time.
  while (!done)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  client.join();
  // One more pass after join delivers notifications posted during the final exchange.
  QCoreApplication::processEvents();
  return last;
}

struct Notice {
  platform::HWND hWnd;
  platform::WPARAM code;
};

// A window that keeps the reader notifications it gets; samples go back to the reader library
// after being copied.
class ReaderWindow : public platform::CWindow {
 public:
  ReaderWindow(std::vector<Notice>* log, std::vector<std::uint8_t>* lastSample)
      : log_(log), lastSample_(lastSample) {}
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) override {
    if (msg == WM_FPNOTIFY) {
      log_->push_back({Handle(), w});
      // On a completed capture, l is the sample record. Its bytes are copied before RdrBufferFree
      // hands the buffer back, which the capture test checks through RdrBuffersOutstanding.
      if (w == RDR_WN_COMPLETED) {
        auto* record = reinterpret_cast<CSampleRecord*>(l);
        lastSample_->assign(record->pBytes, record->pBytes + record->nBytes);
        RdrBufferFree(record);
      }
      return 0;
    }
    return CWindow::WndProc(msg, w, l);
  }

 private:
  std::vector<Notice>* log_;
  std::vector<std::uint8_t>* lastSample_;
};

class engine_readers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_ready) GTEST_SKIP() << "the driver did not start with virtual readers";
    // The registration outlives a single test, so only the first test that needs the class
    // registers it.
    if (!platform::IsWindowClassRegistered("EngineReaderTest"))
      platform::RegisterWindowClass("EngineReaderTest");
  }
  void TearDown() override {
    for (auto h : windows_)
      platform::DestroyWindow(h);
  }
  platform::HWND NewWindow() {
    // Every window logs into the same notices_ and lastSample_, so a Notice's hWnd tells which
    // window got it.
    const platform::HWND h =
        platform::CreateWindow<ReaderWindow>("EngineReaderTest", "", 0, &notices_, &lastSample_);
    windows_.push_back(h);
    return h;
  }

  std::vector<Notice> notices_;
  std::vector<std::uint8_t> lastSample_;
  std::vector<platform::HWND> windows_;
};

TEST_F(engine_readers, FirstOfTwoReadersIsSelected) {
  TraceCapture trace;
  CLector* lector = Driver().GetLector();
  const auto lines = trace.Lines();
  ASSERT_NE(lector, nullptr);
  // The first reader, A1, is picked and also cached as Driver().Lector.
  EXPECT_EQ(lector, Driver().Lector);
  EXPECT_EQ(lector->serial, "A1");
  ASSERT_EQ(Driver().Lects->Count(), 2);
  EXPECT_EQ(Driver().Lects->At(1)->serial, "B2");
  EXPECT_TRUE(HasInOrder(
      lines, {"[CLector.constructor] hr=00000000, serial='A1'",
              "[CLector.constructor] hr=00000000, serial='B2'", "[CDriver.GetLector]] Lects=2"}));
}

TEST_F(engine_readers, NoReaderThenAReaderAgain) {
  // rfind("ok", 0) == 0 checks that the reply starts with "ok".
  ASSERT_EQ(Feed("unplug A1").rfind("ok", 0), 0u);
  ASSERT_EQ(Feed("unplug B2").rfind("ok", 0), 0u);
  TraceCapture trace;
  // With both readers gone, GetLector returns null and clears the cached Lector.
  EXPECT_EQ(Driver().GetLector(), nullptr);
  EXPECT_TRUE(HasInOrder(trace.Lines(), {"[CDriver.GetLector]] Lects=0"}));
  EXPECT_EQ(Driver().Lector, nullptr);
  ASSERT_EQ(Feed("replug B2").rfind("ok", 0), 0u);
  CLector* lector = Driver().GetLector();
  ASSERT_NE(lector, nullptr);
  // Only B2 is plugged in, so it is the one picked.
  EXPECT_EQ(lector->serial, "B2");
  ASSERT_EQ(Feed("replug A1").rfind("ok", 0), 0u);
  lector = Driver().GetLector();
  ASSERT_NE(lector, nullptr);
  // With both readers back, the choice returns to A1.
  EXPECT_EQ(lector->serial, "A1");
}

TEST_F(engine_readers, CapturesGoToTheLatestWindowUntilItStops) {
  CLector* lector = Driver().GetLector();
  ASSERT_NE(lector, nullptr);
  const platform::HWND first = NewWindow(), second = NewWindow();
  EXPECT_GE(lector->StartAcquisition(first), 0);
  // The second start takes the capture over from the first window.
  EXPECT_GE(lector->StartAcquisition(second), 0);
  ASSERT_TRUE(lector->acquisition);
  EXPECT_TRUE(lector->acquisition->started);
  EXPECT_EQ(lector->AcquisitionWindow(), second);
  Feed("touch A1");
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].hWnd, second);
  EXPECT_EQ(notices_[0].code, static_cast<platform::WPARAM>(RDR_WN_FINGER_TOUCHED));

  // The first window ending its command leaves the second's capture running.
  EXPECT_FALSE(lector->StopAcquisitionFor(first));
  fptest::PrintSpec spec;
  spec.seed = 4;
  const auto bytes = fptest::PrintSample(spec);
  Feed("sample " + std::to_string(bytes.size()) + " A1", bytes);
  // Feeding a sample adds two notices; only the last one, the completion, is checked.
  ASSERT_EQ(notices_.size(), 3u);
  EXPECT_EQ(notices_[2].hWnd, second);
  EXPECT_EQ(notices_[2].code, static_cast<platform::WPARAM>(RDR_WN_COMPLETED));
  EXPECT_EQ(lastSample_, bytes);
  EXPECT_EQ(RdrBuffersOutstanding(), 0u);
  // The delivered bytes are the sample the engine reads.
  CSample sample;
  // The copied bytes decode as a sample and yield a verification set.
  sample.Create(std::make_unique<CBlob>(lastSample_.data(), static_cast<int>(lastSample_.size())));
  int quality = -1;
  EXPECT_EQ(sample.GetVerTemp(quality), 0);
  EXPECT_TRUE(sample.VerTemp.Temp);

  EXPECT_TRUE(lector->StopAcquisitionFor(second));
  // After the second stop no window holds the capture, and AcquisitionWindow gives 0.
  EXPECT_EQ(lector->AcquisitionWindow(), 0u);
  Feed("touch A1");
  EXPECT_EQ(notices_.size(), 3u);  // nobody captures now
}

TEST_F(engine_readers, RefreshingTheListEndsItsCaptures) {
  CLector* lector = Driver().GetLector();
  ASSERT_NE(lector, nullptr);
  lector->StartAcquisition(NewWindow());
  // lector points into the list this call replaces, so it is not used after this.
  Driver().GetLector();  // the old list and its acquisition are gone
  Feed("touch A1");
  EXPECT_TRUE(notices_.empty());
}

}  // namespace
