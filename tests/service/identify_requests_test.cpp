// Loading persons ("07") and the authenticate request ("08") over a real connection, with a test
// host standing in for the program's state.

#include <cstring>
#include <limits>

#include "autentica.h"
#include "clases.h"
#include "estacion.h"
#include "service_fixture.h"
#include "session_host.h"
#include "test_session_host.h"

namespace servicetest {
namespace {

using dedalctl::Frame;

// Appends a length-prefixed blob: the size as four bytes, least significant first, then the bytes.
// So "uno" becomes 03 00 00 00 followed by u n o.
void PutBlob(Bytes& b, const std::string& s) {
  const auto n = static_cast<std::uint32_t>(s.size());
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  b.insert(b.end(), s.begin(), s.end());
}

// "07" with one record per (finger, info) pair; the template bytes do not import.
Bytes AddRut(const std::string& clase, const std::string& rut, const std::string& datos,
             const std::vector<std::pair<int, std::string>>& records) {
  // Lays out the request as "07", the class name and a zero byte, the rut and a zero byte, then
  // the data blob. A one-byte record count follows, and each record is a finger byte, a template
  // blob and an info blob.
  Bytes b = Text("07" + clase);
  b.push_back(0);
  b.insert(b.end(), rut.begin(), rut.end());
  b.push_back(0);
  PutBlob(b, datos);
  // The count is a single byte, so at most 255 records can be described.
  b.push_back(static_cast<std::uint8_t>(records.size()));
  for (const auto& [dedo, info] : records) {
    // The finger goes in as one byte, so a finger of -2 is written as 0xFE; the first test expects
    // it read back as -2.
    b.push_back(static_cast<std::uint8_t>(dedo));
    PutBlob(b, std::string(32, 'T'));
    PutBlob(b, info);
  }
  return b;
}

Bytes Autentica(double level, const std::string& clase, std::uint8_t ts = 0) {
  // Width 96 and height 104 go in as eight-digit decimal text; the level test checks that they
  // come back as those numbers.
  Bytes b = Text("08" + std::string("00000096") + "00000104");
  std::uint64_t bits;
  // Copying the double into an integer gives its bit pattern, which is then written least
  // significant byte first.
  std::memcpy(&bits, &level, sizeof bits);
  for (int i = 0; i < 8; ++i)
    b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  b.push_back(ts);
  b.insert(b.end(), clase.begin(), clase.end());
  b.push_back(0);
  return b;
}

std::string Str(std::span<const std::uint8_t> s) {
  return std::string(s.begin(), s.end());
}

class IdentifyRequestsTest : public ServiceTest {
 protected:
  // The base fixture's setup runs first. The host's level of 0.25 is the one a requested level of
  // 0 or NaN falls back to.
  void SetUp() override {
    ServiceTest::SetUp();
    host.secLevel = 0.25;
    settings.Session = &host;
  }
  TestSessionHost host;
};

TEST_F(IdentifyRequestsTest, APersonIsLoadedOnceWhateverFormItsRutComesIn) {
  auto c = Connect();
  Send(c, Frame(AddRut("empleados", "12345678-5", "uno", {{1, "i1"}})));
  // This is the same person with two leading zeros on the rut. It replaces the first request's rut
  // and data but adds its fingerprints to the class.
  Send(c, Frame(AddRut("empleados", "0012345678-5", "dos", {{1, "i2"}, {-2, ""}})));
  Send(c, Frame(AddRut("visitas", "6-K", "", {})));
  auto got = Replies(c, 3);
  ASSERT_EQ(got, (std::vector<Bytes>{Text("11"), Text("11"), Text("11")}));
  ASSERT_EQ(host.clases.Size(), 2u);
  CClase* clase = host.clases.Find("empleados");
  ASSERT_NE(clase, nullptr);
  ASSERT_EQ(clase->Personas.size(), 1u);
  EXPECT_EQ(clase->Personas[0].Rut, "0012345678-5");
  EXPECT_EQ(Str(clase->Personas[0].Datos.Bytes()), "dos");
  // One fingerprint from the first request plus two from the second gives 3.
  ASSERT_EQ(clase->Huellas.size(), 3u);
  EXPECT_EQ(clase->Huellas[0].Dedo, 1);
  EXPECT_EQ(clase->Huellas[1].Dedo, 1);
  EXPECT_EQ(clase->Huellas[2].Dedo, -2);
  EXPECT_EQ(Str(clase->Huellas[1].Info.Bytes()), "i2");
  // Templates that do not import leave empty template objects, which are compared.
  EXPECT_EQ(clase->Compared(), 3);
  // A short rut is padded with zeros to ten digits before the dash, the form the second
  // "empleados" request already had.
  EXPECT_EQ(host.clases.Find("visitas")->Personas[0].Rut, "0000000006-K");
  EXPECT_EQ(CountLines("-->DoReqAddRut: Rut='12345678-5'"), 1);
  EXPECT_EQ(CountLines("-->DoReqAddRut: Rut='0012345678-5'"), 1);
  EXPECT_EQ(CountLines("-->DoReqAddRut: d=1, Rut='0012345678-5'"), 2);
  EXPECT_EQ(CountLines("-->DoReqAddRut: d=-2, Rut='0012345678-5'"), 1);
  EXPECT_EQ(CountLines("-->CHuella::constructor. hr=00000000"), 3);
}

TEST_F(IdentifyRequestsTest, HostileAddRutRequestsLoadNothingAndTheConnectionGoesOn) {
  Bytes truncated = AddRut("c", "1-9", "datos", {{1, "info"}});
  // Dropping the last three bytes cuts into the four bytes of "info".
  truncated.resize(truncated.size() - 3);
  Bytes countPastEnd = AddRut("c", "1-9", "", {{1, ""}});
  // Index 12 is the record count: "07" (2), "c" and its zero (2), "1-9" and its zero (4), then the
  // empty data blob's length (4). Setting it to 3 claims three records where only one follows.
  countPastEnd[2 + 2 + 4 + 4] = 3;
  Bytes count128 = AddRut("c", "1-9", "", {});
  // With no records and empty data, the last byte is the record count.
  count128.back() = 128;
  Bytes negativeBlob = AddRut("c", "1-9", "", {{1, ""}});
  // Skipping the count and the finger byte, bytes 14 to 17 are the template blob's length, which
  // is set to FF FF FF FF.
  for (std::size_t i = 2 + 2 + 4 + 4 + 1 + 1; i < 2 + 2 + 4 + 4 + 1 + 1 + 4; ++i)
    negativeBlob[i] = 0xFF;
  const std::vector<Bytes> hostile = {Text("07"), truncated, countPastEnd, count128, negativeBlob};
  auto c = Connect();
  for (const Bytes& b : hostile)
    Send(c, Frame(b));
  // A valid request after the hostile ones shows that the connection still answers.
  Send(c, Frame(AddRut("c", "1-9", "", {})));
  auto got = Replies(c, hostile.size() + 1);
  ASSERT_EQ(got.size(), hostile.size() + 1);
  for (std::size_t i = 0; i < hostile.size(); ++i)
    EXPECT_EQ(got[i], Text("04Error -101")) << i;
  EXPECT_EQ(got.back(), Text("11"));
  // Only the last request loaded anything.
  ASSERT_EQ(host.clases.Size(), 1u);
  EXPECT_TRUE(host.clases.Find("c")->Huellas.empty());
  EXPECT_EQ(CountLines("-->DoReqAddRut: Rut='1-9'"), 1);
  EXPECT_TRUE(HasLineStarting("[CServer.DoCommand] k=7 rechazada: "));
}

// Replies to a run of "07" requests leave together at the run's end; a request of another kind
// in the middle gets its reply after theirs and before those of the next run.
TEST_F(IdentifyRequestsTest, RunsOfAddRutInOneReadAreAnsweredInOrderAroundOtherRequests) {
  const Bytes noMatch = Text(std::string("11\0\0\0\0\0\0\0\0\0 \0\0\0\0\0", 17));
  Bytes stream;
  // All five frames are joined into one buffer and sent with a single Send, so they are read
  // together.
  for (const Bytes& request :
       {AddRut("c", "1-9", "a", {{1, ""}}), Text("07"), AddRut("c", "2-7", "b", {{2, ""}}),
        Autentica(0.0, "nadie"), AddRut("c", "3-5", "c", {{3, ""}})}) {
    Bytes f = Frame(request);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  auto c = Connect();
  Send(c, stream);
  // Replies keep request order: the refused "07" inside the first run and the authenticate between
  // runs stay in their places.
  EXPECT_EQ(Replies(c, 5), (std::vector<Bytes>{Text("11"), Text("04Error -101"), Text("11"),
                                               noMatch, Text("11")}));
  ASSERT_EQ(host.clases.Size(), 1u);
  const CClase& clase = *host.clases.Find("c");
  ASSERT_EQ(clase.Huellas.size(), 3u);
  EXPECT_EQ(clase.Huellas[2].Dedo, 3);
  // Nothing is left waiting in the server's output once all five replies have arrived.
  EXPECT_EQ(Server()->Sock().PendingOutput(), 0u);
}

TEST_F(IdentifyRequestsTest, LevelZeroOrNotANumberUsesTheProgramsLevel) {
  struct Row {
    double requested;
    double used;
    const char* trace;
    int linesSoFar;  // of that trace text, this row's included
  };
  // CountLines counts over the whole log. The NaN row has the same trace text as the 0.0 row, so
  // it expects 2.
  const Row rows[] = {
      {0.0, 0.25, "SecLevel=0.25", 1},
      {std::numeric_limits<double>::quiet_NaN(), 0.25, "SecLevel=0.25", 2},
      {1e-3, 1e-3, "SecLevel=0.001", 1},
  };
  auto c = Connect();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trace);
    Send(c, Frame(Autentica(row.requested, "nadie")));
    auto got = Replies(c, 1);
    ASSERT_EQ(got.size(), 1u);
    // The class is not loaded: the no-match result at once.
    EXPECT_EQ(got[0], Text(std::string("11\0\0\0\0\0\0\0\0\0 \0\0\0\0\0", 17)));
    // The command stays set on the server after its immediate reply, so its fields can still be
    // checked.
    auto* a = dynamic_cast<CAutentica*>(Server()->Command());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->SecLevel, row.used);
    EXPECT_EQ(a->Width, 96);
    EXPECT_EQ(a->Height, 104);
    EXPECT_EQ(
        CountLines(std::string("-->CAutentica::SetParams c='nadie', Clase=00000000, ") + row.trace),
        row.linesSoFar);
  }
  // The ts byte defaults to 0, and each of the three requests logs it.
  EXPECT_EQ(CountLines("-->DoReqAutentica: fInTSSesion=0"), 3);
}

TEST_F(IdentifyRequestsTest, AnAuthenticateOnALoadedClassWaitsForASample) {
  auto c = Connect();
  Send(c, Frame(AddRut("empleados", "12345678-5", "", {{1, ""}})));
  ASSERT_EQ(Replies(c, 1), (std::vector<Bytes>{Text("11")}));
  Send(c, Frame(Autentica(0.0, "empleados", 1)));
  // With the class loaded, no reply comes within 100 ms. The command is left holding the class and
  // the ts flag.
  EXPECT_TRUE(RepliesWithin(c, 100).empty());
  auto* a = dynamic_cast<CAutentica*>(Server()->Command());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Clase, host.clases.Find("empleados"));
  EXPECT_EQ(a->fInTSSesion, 1);
  EXPECT_EQ(CountLines("-->DoReqAutentica: fInTSSesion=1"), 1);
}

TEST_F(IdentifyRequestsTest, WithoutTheProgramsStateBothRequestsAreRefusedWithATrace) {
  settings.Session = nullptr;
  auto c = Connect();
  Send(c, Frame(AddRut("c", "1-9", "", {})));
  Send(c, Frame(Autentica(0.0, "c")));
  // Neither request gets a reply; each one is refused with a trace naming its code.
  EXPECT_TRUE(RepliesWithin(c, 150).empty());
  EXPECT_EQ(CountLines("[CServer.DoCommand] k=7 rechazada: sin estado del programa"), 1);
  EXPECT_EQ(CountLines("[CServer.DoCommand] k=8 rechazada: sin estado del programa"), 1);
  EXPECT_EQ(host.clases.Size(), 0u);
  EXPECT_EQ(Server()->Command(), nullptr);
}

}  // namespace
}  // namespace servicetest
