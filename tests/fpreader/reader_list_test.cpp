// The readers the library offers: enumeration order, device information, the start/stop count,
// refused settings, and the handed-out buffers.

#include <cstring>

#include "reader_fixture.h"

namespace fpreadertest {
namespace {

// The serial number read from the record's bytes at offset 544, as the program reads it.
std::u16string SerialAt544(const RdrDeviceInfo& info) {
  // The record is viewed as raw bytes so the serial is read at a fixed byte offset. Each two-byte
  // unit is copied out with memcpy, so its alignment inside the record does not matter.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
  std::u16string s;
  // Reading stops at the first zero unit, or when fewer than two bytes remain in the record. An
  // unterminated field therefore yields text up to the record's end, never past it.
  for (std::size_t at = 544; at + 1 < sizeof info; at += 2) {
    char16_t c;
    std::memcpy(&c, bytes + at, sizeof c);
    if (c == 0) break;
    s += c;
  }
  return s;
}

TEST_F(ReaderTest, VirtualReadersAreEnumeratedInConfiguredOrderWithTheirDeviceInformation) {
  Start();
  // count starts at 99 so that the check for 2 shows the call really wrote it.
  std::uint32_t count = 99;
  RdrGuid* ids = nullptr;
  ASSERT_EQ(RdrEnumerateDevices(&count, &ids), RDR_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(RdrBuffersOutstanding(), 1u) << "the identity array is a handed-out buffer";
  // The identities are copied out before the array is freed, because the checks below still use
  // them.
  const std::vector<RdrGuid> uids(ids, ids + count);
  RdrBufferFree(ids);
  EXPECT_EQ(RdrBuffersOutstanding(), 0u);
  EXPECT_FALSE(uids[0] == uids[1]);

  // Enumeration index i must carry serials[i], so this loop checks the order as well as the device
  // information.
  const std::u16string serials[] = {u"4711", u"4712"};
  for (std::size_t i = 0; i < 2; ++i) {
    RdrDeviceInfo info{};
    ASSERT_EQ(RdrGetDeviceInfo(&uids[i], &info), RDR_OK);
    EXPECT_EQ(SerialAt544(info), serials[i]);
    EXPECT_TRUE(info.uid == uids[i]);
    EXPECT_EQ(std::u16string(info.vendor), u"DedalSvc");
    EXPECT_EQ(std::u16string(info.product), u"Lector virtual");
    EXPECT_EQ(info.kind, RDR_KIND_VIRTUAL);
    EXPECT_EQ(info.ppi, 500);
  }

  // The identities are derived from the serial numbers: the same in the next start.
  StopAll();
  Start();
  const std::vector<RdrGuid> again = Readers();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_TRUE(again[0] == uids[0] && again[1] == uids[1]);

  RdrGuid unknown{};
  RdrDeviceInfo info{};
  // An unknown identity gives RDR_E_NO_DEVICE, while a null identity or a null count pointer gives
  // RDR_E_INVALIDARG.
  EXPECT_EQ(RdrGetDeviceInfo(&unknown, &info), RDR_E_NO_DEVICE);
  EXPECT_EQ(RdrGetDeviceInfo(nullptr, &info), RDR_E_INVALIDARG);
  EXPECT_EQ(RdrEnumerateDevices(nullptr, &ids), RDR_E_INVALIDARG);
}

TEST_F(ReaderTest, WithoutReadersTheListIsEmptyAndNoSocketIsMade) {
  settings.virtualSerials.clear();
  Start();
  std::uint32_t count = 7;
  // ids starts non-null (it points at count), so the nullptr check proves the call clears it for
  // an empty list.
  RdrGuid* ids = reinterpret_cast<RdrGuid*>(&count);
  ASSERT_EQ(RdrEnumerateDevices(&count, &ids), RDR_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ids, nullptr);
  EXPECT_FALSE(ControlClient(socketPath).Connected());
}

TEST_F(ReaderTest, InitIsCountedAndSettingsAreFixedWhileStarted) {
  std::uint32_t count = 0;
  RdrGuid* ids = nullptr;
  EXPECT_EQ(RdrEnumerateDevices(&count, &ids), RDR_E_NOT_INITIALIZED);
  EXPECT_EQ(RdrTerm(), RDR_E_NOT_INITIALIZED) << "a stop without a start";
  Start();
  // A second RdrInit raises the start count to two. While any start is open, RdrConfigure is
  // refused.
  EXPECT_EQ(RdrInit(), RDR_OK);
  EXPECT_EQ(RdrConfigure(settings), RDR_E_FAIL);
  EXPECT_EQ(RdrTerm(), RDR_OK);
  // After one RdrTerm the library still answers, and the control socket still lists both readers.
  EXPECT_EQ(Readers().size(), 2u) << "one start is still open";
  EXPECT_EQ(ControlClient(socketPath).Command("list"), "ok list 2");
  StopAll();
  EXPECT_EQ(RdrEnumerateDevices(&count, &ids), RDR_E_NOT_INITIALIZED);
  EXPECT_FALSE(ControlClient(socketPath).Connected()) << "the control socket is gone";
}

TEST_F(ReaderTest, UnusableVirtualReaderSettingsAreRefused) {
  struct Case {
    const char* fault;
    std::vector<std::string> serials;
    std::string socket;
    const char* trace;
  };
  const Case cases[] = {
      {"empty serial", {"4711", ""}, "x.sock", "falta la serie"},
      {"blank inside", {"47 11"}, "x.sock", "serie con caracteres no permitidos"},
      {"control byte", {"47\n11"}, "x.sock", "serie con caracteres no permitidos"},
      {"repeated", {"4711", "4711"}, "x.sock", "serie repetida: 4711"},
      {"too long", {std::string(128, '7')}, "x.sock", "serie demasiado larga"},
      {"no socket", {"4711"}, "", "falta el socket de control"},
  };
  // The good settings are applied first, so that after every refusal the test can show they were
  // kept.
  ASSERT_EQ(RdrConfigure(settings), RDR_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    RdrSettings bad = settings;
    bad.virtualSerials = c.serials;
    bad.controlSocket = c.socket;
    // Traces are cleared for each case, so CountTraces sees only this case's lines. Exactly one
    // refusal line must name the fault.
    traces.clear();
    EXPECT_EQ(RdrConfigure(bad), RDR_E_INVALIDARG);
    EXPECT_EQ(CountTraces(std::string("[fpreader] lectores virtuales rechazados: ") + c.trace), 1)
        << Traces();
  }
  // The last good settings still stand.
  ASSERT_EQ(RdrInit(), RDR_OK);
  // RdrInit was called directly rather than through Start(), so the fixture's starts counter is
  // raised to match.
  ++starts;
  EXPECT_EQ(Readers().size(), 2u);
}

TEST(ReaderBuffers, SampleRecordIsOneHandedOutBlockWithACopyOfTheBytes) {
  // Counts are compared with the value before the test, so buffers left by other tests do not
  // matter.
  const std::size_t before = RdrBuffersOutstanding();
  std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
  CSampleRecord* r = RdrAllocSampleRecord(bytes.data(), 5);
  ASSERT_NE(r, nullptr);
  // Changing the caller's bytes after the call must leave the record's bytes at 1..5, because the
  // record keeps its own copy.
  bytes[0] = 9;
  EXPECT_EQ(r->nBytes, 5u);
  EXPECT_EQ(std::vector<std::uint8_t>(r->pBytes, r->pBytes + 5),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(RdrBuffersOutstanding(), before + 1);
  // Null with length 0 still gives a record, and it counts as a buffer until freed. Null with a
  // nonzero length gives null.
  CSampleRecord* empty = RdrAllocSampleRecord(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->nBytes, 0u);
  EXPECT_EQ(RdrAllocSampleRecord(nullptr, 3), nullptr) << "bytes promised, none given";
  RdrBufferFree(r);
  RdrBufferFree(empty);
  // Freeing null is accepted and changes no count.
  RdrBufferFree(nullptr);
  EXPECT_EQ(RdrBuffersOutstanding(), before);
}

}  // namespace
}  // namespace fpreadertest
