// A reader's capture binding and serial number, without readers attached: the binding follows
// the latest window even when the reader library refuses the capture.

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "lector.h"
#include "trace_lines.h"

namespace {

TEST(engine_lector, SerialReadAsNarrowText) {
  struct Case {
    std::u16string wide;
    std::string narrow;
  };
  for (const Case& c : {Case{u"A1", "A1"}, Case{u"SN-\u00e9\u20ac9", "SN-??9"}, Case{u"", ""}}) {
    RdrDeviceInfo info{};
    std::copy(c.wide.begin(), c.wide.end(), info.serial);
    EXPECT_EQ(NarrowSerial(info), c.narrow);
  }
  RdrDeviceInfo full{};  // no zero in the field: read to its end, not past it
  std::fill(std::begin(full.serial), std::end(full.serial), u'x');
  EXPECT_EQ(NarrowSerial(full), std::string(128, 'x'));
}

TEST(engine_lector, UnknownReaderHasNoSerial) {
  RdrGuid nobody{};
  nobody.bytes[0] = 0xEE;
  TraceCapture trace;
  CLector lector(nobody);
  const auto lines = trace.Lines();
  EXPECT_TRUE(lector.serial.empty());
  EXPECT_EQ(enginetest::CountStarting(lines, "[CLector.constructor] hr=8007"), 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind(", serial=''"), lines.back().size() - 11);
}

TEST(engine_lector, BindingFollowsTheLatestWindow) {
  RdrGuid nobody{};
  CLector lector(nobody);
  EXPECT_EQ(lector.AcquisitionWindow(), 0u);
  EXPECT_FALSE(lector.StopAcquisitionFor(0x101));
  TraceCapture trace;
  EXPECT_LT(lector.StartAcquisition(0x101), 0);  // refused: no such reader attached
  const auto lines = trace.Lines();
  EXPECT_EQ(enginetest::CountStarting(lines, "[CLector.StartAcquisition] RdrCreateAcquisition hr="),
            1);
  ASSERT_TRUE(lector.acquisition);  // stays attached, delivering nothing
  EXPECT_FALSE(lector.acquisition->started);
  EXPECT_EQ(lector.AcquisitionWindow(), 0x101u);
  lector.StartAcquisition(0x102);
  EXPECT_EQ(lector.AcquisitionWindow(), 0x102u);
  EXPECT_FALSE(lector.StopAcquisitionFor(0x101));  // the first window's end leaves it alone
  EXPECT_EQ(lector.AcquisitionWindow(), 0x102u);
  EXPECT_TRUE(lector.StopAcquisitionFor(0x102));
  EXPECT_EQ(lector.acquisition, nullptr);
  lector.StartAcquisition(0x103);
  lector.StopAcquisition();
  EXPECT_EQ(lector.AcquisitionWindow(), 0u);
}

}  // namespace
