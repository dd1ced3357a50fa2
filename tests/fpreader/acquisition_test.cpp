// Acquisitions: which window receives a reader's events, what each event posts, and what
// becomes of a sample whose window is gone.

#include "fpengine/sample_format.h"
#include "reader_fixture.h"

namespace fpreadertest {
namespace {

// Starts the readers before each test and expects exactly two; commands without a reader id go to
// uids[0], which replies as 4711, and uids[1] replies as 4712.
class AcquisitionTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    Start();
    uids = Readers();
    ASSERT_EQ(uids.size(), 2u);
  }
  // Sends a command on a fresh connection and returns its reply's last line.
  std::string Feed(const std::string& command) {
    // A new connection per command, so no earlier reply lines are left unread.
    return ControlClient(socketPath).Command(command);
  }

  std::vector<RdrGuid> uids;
};

TEST_F(AcquisitionTest, EventsGoToTheLatestRunningAcquisitionOfTheirReader) {
  const platform::HWND first = MakeWindow(), second = MakeWindow(), other = MakeWindow();
  const RdrHandle a = Acquire(uids[0], first);
  const RdrHandle b = Acquire(uids[0], second);
  const RdrHandle c = Acquire(uids[1], other);
  // Handles are distinct even for two acquisitions on one reader.
  EXPECT_TRUE(a != b && b != c && a != c);

  // With a and b both running on reader 4711, only the later-created b's window is notified.
  EXPECT_EQ(Feed("touch"), "ok touch 4711");
  ASSERT_TRUE(WaitNotices(1));
  EXPECT_EQ(NoticesOf(second).size(), 1u) << "the second start on the reader receives";
  EXPECT_TRUE(NoticesOf(first).empty());
  EXPECT_TRUE(NoticesOf(other).empty()) << "the other reader's window hears nothing";

  // Stopping the latest hands the reader back to the one still running.
  EXPECT_EQ(RdrStopAcquisition(b), RDR_OK);
  EXPECT_EQ(RdrStopAcquisition(b), RDR_OK) << "a second stop is harmless";
  // After b stops, a is the latest still running, so the finger-gone event reaches the first
  // window.
  EXPECT_EQ(Feed("gone 4711"), "ok gone 4711");
  ASSERT_TRUE(WaitNotices(2));
  ASSERT_EQ(NoticesOf(first).size(), 1u);
  EXPECT_EQ(NoticesOf(first)[0].code, RDR_WN_FINGER_GONE);

  // Starting again makes it the latest.
  EXPECT_EQ(RdrStartAcquisition(b), RDR_OK);
  EXPECT_EQ(Feed("touch 4711"), "ok touch 4711");
  ASSERT_TRUE(WaitNotices(3));
  EXPECT_EQ(NoticesOf(second).size(), 2u);

  // Destroyed acquisitions are gone for good; with none running the events are dropped.
  EXPECT_EQ(RdrDestroyAcquisition(b), RDR_OK);
  EXPECT_EQ(RdrDestroyAcquisition(a), RDR_OK);
  // After destruction every call on the old handle reports RDR_E_HANDLE, including a second
  // destroy.
  for (RdrHandle h : {a, b}) {
    EXPECT_EQ(RdrStartAcquisition(h), RDR_E_HANDLE);
    EXPECT_EQ(RdrStopAcquisition(h), RDR_E_HANDLE);
    EXPECT_EQ(RdrDestroyAcquisition(h), RDR_E_HANDLE);
  }
  // No acquisition on 4711 remains, so its touch is discarded and the reply says so, while 4712's
  // touch still reaches its window.
  EXPECT_EQ(Feed("touch 4711"), "ok touch 4711 (sin captura: descartada)");
  EXPECT_EQ(Feed("touch 4712"), "ok touch 4712");
  ASSERT_TRUE(WaitNotices(4));
  EXPECT_EQ(NoticesOf(other).size(), 1u);
  Drain();
  // Four in all: touch to second, gone to first, touch to second, touch from 4712 to other.
  EXPECT_EQ(notices.size(), 4u);

  // A handle is never handed out again.
  const RdrHandle d = Acquire(uids[0], first);
  EXPECT_TRUE(d != a && d != b && d != c);
}

TEST_F(AcquisitionTest, ReaderCapturesWhileAnyAcquisitionOnItRuns) {
  const platform::HWND w1 = MakeWindow(), w2 = MakeWindow();
  ControlClient client(socketPath);
  auto state = [&] {
    client.Send("list\n");
    std::vector<std::string> lines = client.Reply();
    // Drops the reply's last line, leaving one line per reader.
    lines.pop_back();
    return lines;
  };
  EXPECT_EQ(state(), (std::vector<std::string>{"lector 4711 conectado inactivo",
                                               "lector 4712 conectado inactivo"}));
  const RdrHandle a = Acquire(uids[0], w1);
  const RdrHandle b = Acquire(uids[0], w2);
  EXPECT_EQ(state()[0], "lector 4711 conectado capturando");
  EXPECT_EQ(RdrStopAcquisition(a), RDR_OK);
  EXPECT_EQ(state()[0], "lector 4711 conectado capturando") << "b still runs";
  // With a already stopped, destroying b leaves nothing running on 4711, so it goes idle.
  EXPECT_EQ(RdrDestroyAcquisition(b), RDR_OK);
  EXPECT_EQ(state()[0], "lector 4711 conectado inactivo");
  // A stopped but not destroyed handle can be started again.
  EXPECT_EQ(RdrStartAcquisition(a), RDR_OK);
  EXPECT_EQ(state()[0], "lector 4711 conectado capturando");
}

TEST_F(AcquisitionTest, CreationNeedsAnAttachedReaderAWindowAndRawSamples) {
  const platform::HWND w = MakeWindow();
  // Preset to a nonzero value to show that the failing call writes 0.
  RdrHandle handle = 77;
  RdrGuid unknown{};
  EXPECT_EQ(RdrCreateAcquisition(3, &unknown, RDR_DATA_RAW_SAMPLE, w, WM_FPNOTIFY, &handle),
            RDR_E_NO_DEVICE);
  EXPECT_EQ(handle, 0u);
  // A data type other than RDR_DATA_RAW_SAMPLE, a null window, a null reader id or a null out
  // pointer is each refused as an invalid argument.
  EXPECT_EQ(RdrCreateAcquisition(3, &uids[0], 3, w, WM_FPNOTIFY, &handle), RDR_E_INVALIDARG);
  EXPECT_EQ(RdrCreateAcquisition(3, &uids[0], RDR_DATA_RAW_SAMPLE, 0, WM_FPNOTIFY, &handle),
            RDR_E_INVALIDARG);
  EXPECT_EQ(RdrCreateAcquisition(3, nullptr, RDR_DATA_RAW_SAMPLE, w, WM_FPNOTIFY, &handle),
            RDR_E_INVALIDARG);
  EXPECT_EQ(RdrCreateAcquisition(3, &uids[0], RDR_DATA_RAW_SAMPLE, w, WM_FPNOTIFY, nullptr),
            RDR_E_INVALIDARG);
  // Handle 0 is never a valid acquisition.
  EXPECT_EQ(RdrStartAcquisition(0), RDR_E_HANDLE);
}

TEST_F(AcquisitionTest, SampleThroughTheSocketArrivesAsTouchThenTheCompletedSample) {
  const platform::HWND w = MakeWindow();
  Acquire(uids[1], w);
  const std::vector<std::uint8_t> sample = MakeSample(64, 48);
  ControlClient client(socketPath);
  client.Send(SampleCommand(sample, "4712"));
  EXPECT_EQ(client.Reply().back(), "ok sample 4712 64x48");
  ASSERT_TRUE(WaitNotices(2));
  EXPECT_EQ(notices[0].code, RDR_WN_FINGER_TOUCHED);
  // The touch notice carries no pointer; the completed one carries the sample's bytes unchanged.
  EXPECT_EQ(notices[0].lParam, 0);
  EXPECT_EQ(notices[1].code, RDR_WN_COMPLETED);
  EXPECT_EQ(notices[1].sample, sample);
  EXPECT_EQ(RdrBuffersOutstanding(), 0u) << "the window released the record";
}

TEST_F(AcquisitionTest, CommandsSplitIntoSmallPiecesGiveTheSameResult) {
  const platform::HWND w = MakeWindow();
  Acquire(uids[0], w);
  const std::vector<std::uint8_t> sample = MakeSample(5, 4);
  const std::string stream = "touch\n" + SampleCommand(sample) + "gone 4711\n";
  ControlClient client(socketPath);
  // Three-byte slices split command lines and the sample's payload at arbitrary points, with one
  // pump between slices.
  for (std::size_t at = 0; at < stream.size(); at += 3) {
    client.Send(std::string_view(stream).substr(at, 3));
    Pump(1);
  }
  EXPECT_EQ(client.Reply().back(), "ok touch 4711");
  EXPECT_EQ(client.Reply().back(), "ok sample 4711 5x4");
  EXPECT_EQ(client.Reply().back(), "ok gone 4711");
  ASSERT_TRUE(WaitNotices(4));
  std::vector<platform::WPARAM> codes;
  for (const Notice& n : notices)
    codes.push_back(n.code);
  // Four notices in command order: the plain touch, the sample's touch and completion, then the
  // gone; the third carries the sample.
  EXPECT_EQ(codes, (std::vector<platform::WPARAM>{5, 5, 0, 6}));
  EXPECT_EQ(notices[2].sample, sample);
}

TEST_F(AcquisitionTest, UnplugAndReplugCarryTheReadersLastingIdentity) {
  const platform::HWND w = MakeWindow();
  Acquire(uids[0], w);
  EXPECT_EQ(Feed("unplug"), "ok unplug 4711");
  ASSERT_TRUE(WaitNotices(1));
  EXPECT_EQ(notices[0].code, RDR_WN_DISCONNECT);
  // The disconnect notice's lParam points at the reader's RdrGuid, equal to the id the list gave.
  const auto* pointer = reinterpret_cast<const RdrGuid*>(notices[0].lParam);
  ASSERT_NE(pointer, nullptr);
  EXPECT_TRUE(*pointer == uids[0]);
  EXPECT_EQ(CountTraces("[fpreader] lector 4711 desconectado"), 1);

  // Unplugged: out of the list, no new acquisitions, events refused.
  const std::vector<RdrGuid> left = Readers();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0] == uids[1]);
  RdrDeviceInfo info{};
  EXPECT_EQ(RdrGetDeviceInfo(&uids[0], &info), RDR_E_NO_DEVICE);
  RdrHandle handle = 0;
  EXPECT_EQ(RdrCreateAcquisition(3, &uids[0], RDR_DATA_RAW_SAMPLE, w, WM_FPNOTIFY, &handle),
            RDR_E_NO_DEVICE);
  // Commands to an unplugged reader fail, and a second unplug is reported as already disconnected.
  EXPECT_EQ(Feed("touch 4711"), "error lector 4711 desconectado");
  EXPECT_EQ(Feed("unplug 4711"), "error lector 4711 ya desconectado");

  EXPECT_EQ(Feed("replug 4711"), "ok replug 4711");
  ASSERT_TRUE(WaitNotices(2));
  EXPECT_EQ(notices[1].code, RDR_WN_RECONNECT);
  // The reconnect notice carries the same pointer, not a fresh copy of the id.
  EXPECT_EQ(reinterpret_cast<const RdrGuid*>(notices[1].lParam), pointer);
  EXPECT_EQ(CountTraces("[fpreader] lector 4711 reconectado"), 1);
  const std::vector<RdrGuid> back = Readers();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(back[0] == uids[0]) << "back in its place in the order";
  // The acquisition created before the unplug still receives events after the replug.
  EXPECT_EQ(Feed("touch"), "ok touch 4711") << "the acquisition outlived the unplug";
  EXPECT_EQ(Feed("replug"), "error lector 4711 ya conectado");

  // The identity outlives the library's stop: the same pointer after a restart.
  StopAll();
  Start();
  Acquire(uids[0], w);
  EXPECT_EQ(Feed("unplug"), "ok unplug 4711");
  ASSERT_TRUE(WaitNotices(4));
  // Notices two and three came from the replugged touch and this acquisition; the fourth, after a
  // stop and restart, still points at the same RdrGuid.
  EXPECT_EQ(reinterpret_cast<const RdrGuid*>(notices[3].lParam), pointer);
}

TEST_F(AcquisitionTest, SampleForAWindowDestroyedBeforeDeliveryIsReleased) {
  // This window destroys itself when the touch arrives, before the completed sample can be
  // delivered.
  const platform::HWND w = MakeWindow(/*destroyOnTouch=*/true);
  Acquire(uids[0], w);
  ControlClient client(socketPath);
  client.Send(SampleCommand(MakeSample(32, 32)));
  EXPECT_EQ(client.Reply().back(), "ok sample 4711 32x32");
  Drain();
  ASSERT_EQ(notices.size(), 1u) << "only the touch was delivered";
  EXPECT_FALSE(platform::IsWindow(w));
  // The completed record that found no window is freed, not left outstanding.
  EXPECT_EQ(RdrBuffersOutstanding(), 0u) << "the undelivered record was released";
  // Events for the acquisition of the vanished window are dropped quietly.
  EXPECT_EQ(Feed("touch"), "ok touch 4711");
  // A later touch for the vanished window is dropped and traced once.
  EXPECT_EQ(CountTraces("sin ventana"), 1);
}

// StopAll ends every acquisition: after a restart the old handle is unknown and touches on 4711
// are discarded.
TEST_F(AcquisitionTest, StopEndsEveryAcquisition) {
  const platform::HWND w = MakeWindow();
  const RdrHandle h = Acquire(uids[0], w);
  StopAll();
  Start();
  EXPECT_EQ(RdrStartAcquisition(h), RDR_E_HANDLE);
  EXPECT_EQ(Feed("touch"), "ok touch 4711 (sin captura: descartada)");
}

}  // namespace
}  // namespace fpreadertest
