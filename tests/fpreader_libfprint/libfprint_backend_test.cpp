// The libfprint backend against libfprint's virtual_image device, which exists when
// FP_VIRTUAL_IMAGE names a socket path before the first libfprint context is made. The test
// plays the feeder on that socket and the core as a recording sink.

#include <QEventLoop>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend.h"
#include "fpengine/sample_format.h"
#include "recording_sink.h"
#include "run_until.h"
#include "test_prints.h"
#include "virtual_image_feeder.h"

namespace fpreader {
namespace {

using fptest::BlankPicture;
using fptest::Finger;
using fptest::Picture;
using fptest::RecordingSink;
using fptest::RunUntil;
using fptest::VirtualImageFeeder;
using fptest::WideFinger;
using Kind = RecordingSink::Kind;

class LibfprintBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { socket_path_ = fptest::VirtualImageSocketPath(); }

  // A started backend with its one reader.
  std::unique_ptr<Backend> StartBackend(RecordingSink& sink, RdrGuid* uid = nullptr) {
    auto backend = MakeLibfprintBackend(RdrSettings{});
    EXPECT_NE(backend, nullptr);
    if (!backend) return backend;
    EXPECT_EQ(backend->Start(sink), RDR_OK);
    const auto devices = backend->Devices();
    EXPECT_EQ(devices.size(), 1u);
    if (uid && !devices.empty()) *uid = devices[0].uid;
    return backend;
  }

  // Sends a picture and runs until the sink holds `samples` samples.
  static bool FeedUntilSamples(VirtualImageFeeder& feeder, const Picture& p, RecordingSink& sink,
                               std::size_t samples) {
    feeder.QueueImage(p.width, p.height, p.pixels);
    return RunUntil([&] { return sink.Count(Kind::kSample) >= samples; }, &feeder);
  }

  static void ExpectSampleOf(const RecordingSink::Event& event, const Picture& p) {
    ASSERT_EQ(event.kind, Kind::kSample);
    const auto view = fpsample::ParseSample(event.sample);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->header.width, p.width);
    EXPECT_EQ(view->header.height, p.height);
    EXPECT_EQ(view->header.ppi, 500);  // the virtual device reports no resolution
    EXPECT_TRUE(
        std::equal(p.pixels.begin(), p.pixels.end(), view->pixels.begin(), view->pixels.end()));
  }

  static std::string socket_path_;
};

std::string LibfprintBackendTest::socket_path_;

// One reader, named the same way by every backend (every run).
TEST_F(LibfprintBackendTest, ListsTheVirtualDeviceUnderAStableIdentity) {
  std::vector<DeviceDescription> seen;
  for (int run = 0; run < 2; ++run) {
    RecordingSink sink;
    auto backend = MakeLibfprintBackend(RdrSettings{});
    ASSERT_EQ(backend->Start(sink), RDR_OK);
    const auto devices = backend->Devices();
    ASSERT_EQ(devices.size(), 1u);
    seen.push_back(devices[0]);
    backend->Stop();
    EXPECT_TRUE(sink.events.empty());
  }
  const DeviceDescription& d = seen[0];
  EXPECT_EQ(d.uid, seen[1].uid);
  EXPECT_EQ(d.serial, seen[1].serial);
  EXPECT_EQ(d.serial.rfind("virtual_image-", 0), 0u) << d.serial;
  EXPECT_EQ(d.vendor, "virtual_image");
  EXPECT_FALSE(d.product.empty());
  EXPECT_EQ(d.kind, RDR_KIND_USB_IMAGE);
  EXPECT_EQ(d.ppi, 0);
}

// Capture goes on image after image; each finger's sample comes before its finger-gone; the
// removal command unplugs the reader.
TEST_F(LibfprintBackendTest, EachImageBecomesASampleUntilTheDeviceIsRemoved) {
  RecordingSink sink;
  RdrGuid uid{};
  auto backend = StartBackend(sink, &uid);
  ASSERT_TRUE(backend);
  backend->SetCapturing(uid, true);
  VirtualImageFeeder feeder(socket_path_);

  ASSERT_TRUE(FeedUntilSamples(feeder, Finger(0), sink, 1));
  ASSERT_TRUE(FeedUntilSamples(feeder, Finger(1), sink, 2));
  ASSERT_TRUE(RunUntil([&] { return sink.Count(Kind::kGone) >= 2; }));
  EXPECT_EQ(sink.Kinds(),
            (std::vector<Kind>{Kind::kSample, Kind::kGone, Kind::kSample, Kind::kGone}));
  for (const auto& e : sink.events)
    EXPECT_EQ(e.uid, uid);
  ExpectSampleOf(sink.events[0], Finger(0));
  ExpectSampleOf(sink.events[2], Finger(1));

  sink.events.clear();
  feeder.QueueCommand(fptest::kVirtualImageRemoved);
  ASSERT_TRUE(RunUntil([&] { return sink.Count(Kind::kUnplugged) > 0; }, &feeder));
  EXPECT_EQ(sink.Kinds(), std::vector<Kind>{Kind::kUnplugged});
  EXPECT_EQ(sink.events[0].uid, uid);
  EXPECT_TRUE(backend->Devices().empty());
  // The device closes its side once it is released.
  EXPECT_TRUE(RunUntil([&] { return feeder.PeerClosed(); }));
  backend->SetCapturing(uid, false);  // the core's stop after the unplug is harmless
  backend->Stop();
  EXPECT_EQ(sink.Count(Kind::kUnplugged), 1u);
}

struct BadPicture {
  const char* name;
  Picture (*make)();
  const char* traced;  // what the trace line says
};

class LibfprintBadImage : public LibfprintBackendTest,
                          public ::testing::WithParamInterface<BadPicture> {};

// A picture that gives no sample is traced; capture goes on and the next finger arrives.
TEST_P(LibfprintBadImage, IsTracedAndCaptureGoesOn) {
  RecordingSink sink;
  RdrGuid uid{};
  auto backend = StartBackend(sink, &uid);
  ASSERT_TRUE(backend);
  backend->SetCapturing(uid, true);
  VirtualImageFeeder feeder(socket_path_);

  const Picture bad = GetParam().make();
  feeder.QueueImage(bad.width, bad.height, bad.pixels);
  ASSERT_TRUE(RunUntil([&] { return sink.Traced(GetParam().traced); }, &feeder));
  ASSERT_TRUE(FeedUntilSamples(feeder, Finger(1), sink, 1));
  EXPECT_EQ(sink.Count(Kind::kSample), 1u);
  for (const auto& e : sink.events) {
    if (e.kind == Kind::kSample) ExpectSampleOf(e, Finger(1));
  }
  const std::string serial = backend->Devices()[0].serial;
  for (const std::string& line : sink.traces) {
    if (line.find(GetParam().traced) != std::string::npos) {
      EXPECT_EQ(line.rfind("[fpreader] libfprint " + serial + ": ", 0), 0u) << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LibfprintBadImage,
    ::testing::Values(BadPicture{"NoFingerprint", &BlankPicture, "error de captura"},
                      BadPicture{"WiderThanASample", &WideFinger, "imagen rechazada"}),
    [](const auto& row) { return std::string(row.param.name); });

// Capture off closes the device (its socket goes away); on again opens it anew.
TEST_F(LibfprintBackendTest, CaptureOffClosesTheDeviceAndOnReopensIt) {
  RecordingSink sink;
  RdrGuid uid{};
  auto backend = StartBackend(sink, &uid);
  ASSERT_TRUE(backend);
  backend->SetCapturing(uid, true);
  VirtualImageFeeder first(socket_path_);
  ASSERT_TRUE(RunUntil([&] { return first.Pump(); }));

  backend->SetCapturing(uid, false);
  ASSERT_TRUE(RunUntil([&] { return first.PeerClosed(); }));
  backend->SetCapturing(uid, true);
  backend->SetCapturing(uid, false);  // quick toggles settle on the last call
  backend->SetCapturing(uid, true);
  VirtualImageFeeder second(socket_path_);
  ASSERT_TRUE(FeedUntilSamples(second, Finger(0), sink, 1));
  EXPECT_EQ(sink.Count(Kind::kUnplugged), 0u);
  EXPECT_TRUE(sink.traces.size() == 1) << sink.traces.back();  // only the start line
}

// A device that cannot be opened is traced and tried again while capture is wanted.
TEST_F(LibfprintBackendTest, FailedOpenIsTracedAndTriedAgain) {
  // A folder where the device wants its socket (in place of the socket file an earlier
  // device left): the device cannot listen there.
  std::filesystem::remove(socket_path_);
  ASSERT_TRUE(std::filesystem::create_directory(socket_path_));
  RecordingSink sink;
  RdrGuid uid{};
  auto backend = StartBackend(sink, &uid);
  ASSERT_TRUE(backend);
  backend->SetCapturing(uid, true);
  const bool traced = RunUntil([&] { return sink.Traced(": no se pudo abrir"); });
  std::filesystem::remove(socket_path_);
  ASSERT_TRUE(traced);

  VirtualImageFeeder feeder(socket_path_);
  ASSERT_TRUE(FeedUntilSamples(feeder, Finger(0), sink, 1));
  ExpectSampleOf(sink.events[0], Finger(0));
}

// Stop ends the capture in flight and closes the device before it returns; nothing reaches
// the sink afterwards, not even an image that was on its way.
TEST_F(LibfprintBackendTest, StopClosesTheDeviceAndSilencesTheSink) {
  RecordingSink sink;
  RdrGuid uid{};
  auto backend = StartBackend(sink, &uid);
  ASSERT_TRUE(backend);
  backend->SetCapturing(uid, true);
  VirtualImageFeeder feeder(socket_path_);
  ASSERT_TRUE(RunUntil([&] { return feeder.Pump(); }));
  feeder.QueueImage(Finger(0).width, Finger(0).height, Finger(0).pixels);
  feeder.Pump();

  backend->Stop();
  EXPECT_TRUE(feeder.PeerClosed());
  const std::size_t traced = sink.traces.size();
  backend->SetCapturing(uid, true);  // ignored once stopped
  backend.reset();
  QEventLoop loop;
  QTimer::singleShot(200, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(sink.Count(Kind::kSample), 0u);
  EXPECT_EQ(sink.traces.size(), traced);
}

}  // namespace
}  // namespace fpreader
