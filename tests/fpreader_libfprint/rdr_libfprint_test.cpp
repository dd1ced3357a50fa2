// The whole road through the Rdr* interface with libfprint: a window starts acquisition on the
// virtual_image device, an image is fed to the device, and the window receives the touch and
// the completed sample.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fpengine/sample_format.h"
#include "fpreader/rdr.h"
#include "platform/window.h"
#include "run_until.h"
#include "test_prints.h"
#include "virtual_image_feeder.h"

namespace {

// This message number is handed to RdrCreateAcquisition, and the window treats only this message
// as a reader notification.
constexpr platform::UINT kFpNotify = platform::WM_APP + 19;

struct Notice {
  platform::WPARAM code;
  std::vector<std::uint8_t> sample;
};

// Records the reader notifications it receives and hands every sample record back at once.
class NoticeWindow : public platform::CWindow {
 public:
  explicit NoticeWindow(std::vector<Notice>* log) : log_(log) {}
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) override {
    if (msg != kFpNotify) return CWindow::WndProc(msg, w, l);
    Notice n{w, {}};
    // Only a completed notice with a nonzero l carries a record. Its bytes are copied before
    // RdrBufferFree, and freeing it here keeps the outstanding count at zero for the final check.
    if (w == RDR_WN_COMPLETED && l != 0) {
      auto* record = reinterpret_cast<CSampleRecord*>(l);
      n.sample.assign(record->pBytes, record->pBytes + record->nBytes);
      RdrBufferFree(record);
    }
    log_->push_back(std::move(n));
    return 0;
  }

 private:
  std::vector<Notice>* log_;
};

std::u16string SerialOf(const RdrDeviceInfo& info) {
  // The string is built up to the field's first zero unit.
  return std::u16string(info.serial);
}

TEST(RdrWithLibfprint, FedImageReachesTheAcquiringWindowAsTouchThenSample) {
  const std::string socket = fptest::VirtualImageSocketPath();
  std::vector<std::string> traces;
  RdrSettings settings;
  settings.useLibfprint = true;
  settings.trace = [&](const std::string& line) { traces.push_back(line); };
  // The settings go in before RdrInit, because they are fixed while the library is started.
  ASSERT_EQ(RdrConfigure(settings), RDR_OK);
  ASSERT_EQ(RdrInit(), RDR_OK);

  std::uint32_t count = 0;
  RdrGuid* ids = nullptr;
  ASSERT_EQ(RdrEnumerateDevices(&count, &ids), RDR_OK);
  ASSERT_EQ(count, 1u);
  const RdrGuid uid = ids[0];
  // The identity is copied out before the array is freed, so the array does not count as
  // outstanding at the end.
  RdrBufferFree(ids);
  RdrDeviceInfo info{};
  ASSERT_EQ(RdrGetDeviceInfo(&uid, &info), RDR_OK);
  EXPECT_EQ(info.kind, RDR_KIND_USB_IMAGE);
  EXPECT_EQ(SerialOf(info).rfind(u"virtual_image-", 0), 0u);

  // Registration is skipped when the class is already registered in this process.
  if (!platform::IsWindowClassRegistered("LibfprintTest"))
    platform::RegisterWindowClass("LibfprintTest");
  std::vector<Notice> notices;
  const platform::HWND window =
      platform::CreateWindow<NoticeWindow>("LibfprintTest", "", 0, &notices);
  ASSERT_NE(window, 0u);
  RdrHandle handle = 0;
  // Notifications for this acquisition go to window with message kFpNotify, and samples come in
  // the raw format that ParseSample reads below.
  ASSERT_EQ(RdrCreateAcquisition(3, &uid, RDR_DATA_RAW_SAMPLE, window, kFpNotify, &handle), RDR_OK);
  ASSERT_EQ(RdrStartAcquisition(handle), RDR_OK);

  fptest::VirtualImageFeeder feeder(socket);
  const fptest::Picture& finger = fptest::Finger(0);
  feeder.QueueImage(finger.width, finger.height, finger.pixels);
  auto completed = [&] {
    for (const Notice& n : notices) {
      if (n.code == RDR_WN_COMPLETED) return true;
    }
    return false;
  };
  // RunUntil pumps the feeder so the queued image reaches the device. It returns false if the
  // watchdog ends the wait first.
  ASSERT_TRUE(fptest::RunUntil(completed, &feeder));
  ASSERT_GE(notices.size(), 2u);
  // The touch must be the first notice and the completion the second.
  EXPECT_EQ(notices[0].code, static_cast<platform::WPARAM>(RDR_WN_FINGER_TOUCHED));
  EXPECT_EQ(notices[1].code, static_cast<platform::WPARAM>(RDR_WN_COMPLETED));
  const auto view = fpsample::ParseSample(notices[1].sample);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->header.width, finger.width);
  EXPECT_EQ(view->header.height, finger.height);
  EXPECT_TRUE(std::equal(finger.pixels.begin(), finger.pixels.end(), view->pixels.begin(),
                         view->pixels.end()));

  // The acquisition is destroyed before RdrTerm, and the window only after the library has
  // stopped. The final zero count holds because WndProc freed every record and the id array was
  // freed earlier.
  EXPECT_EQ(RdrDestroyAcquisition(handle), RDR_OK);
  EXPECT_EQ(RdrTerm(), RDR_OK);
  EXPECT_TRUE(feeder.PeerClosed()) << "the device is closed when the library stops";
  platform::DestroyWindow(window);
  EXPECT_EQ(RdrBuffersOutstanding(), 0u);
}

}  // namespace
