// The authenticate command against a recording connection: the "11" result's bytes for a match
// and for none, the class that is not loaded, the picture as WSQ, and its trace lines.

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autentica.h"
#include "identify_fixture.h"
#include "recording_link.h"
#include "trace_lines.h"
#include "wsq_library.h"

namespace enginetest {
namespace {

// An "11" result read back; nothing when its bytes do not hold together.
struct Result {
  // The layout read here: "11", quality at byte 2, score at 3 to 10, mark at 11 and nVerify at 12
  // to 15. Then comes either a single 0 (no match, 17 bytes) or the rut ending in 0, the Datos
  // blob, a signed finger byte and the Info blob. Each blob is a 32-bit length and its bytes.
  int quality = 0;
  double score = 0.0;
  char mark = 0;
  std::uint32_t nVerify = 0;
  bool matched = false;
  std::string rut;
  Bytes datos;
  int dedo = 0;
  Bytes info;
};

std::optional<Result> Decode(const Bytes& b) {
  if (b.size() < 17 || b[0] != '1' || b[1] != '1') return std::nullopt;
  Result r;
  r.quality = b[2];
  std::uint64_t bits = 0;
  // Byte 10 ends up as the highest byte, so the score is read lowest byte first.
  for (int i = 7; i >= 0; --i)
    bits = bits << 8 | b[3 + static_cast<std::size_t>(i)];
  r.score = std::bit_cast<double>(bits);
  r.mark = static_cast<char>(b[11]);
  r.nVerify = U32(b, 12);
  // A 17-byte reply counts as a no-match only when its last byte is 0.
  if (b.size() == 17) return b[16] == 0 ? std::optional(r) : std::nullopt;
  r.matched = true;
  std::size_t at = 16;
  // If the rut has no closing 0, at runs to the end, and the blob check that follows refuses the
  // reply.
  while (at < b.size() && b[at] != 0)
    r.rut.push_back(static_cast<char>(b[at++]));
  ++at;
  auto blob = [&](Bytes& out) {
    if (at + 4 > b.size()) return false;
    const std::uint32_t n = U32(b, at);
    at += 4;
    // at is never past b.size() here, so the subtraction cannot wrap, and a length larger than
    // what is left is refused.
    if (n > b.size() - at) return false;
    out.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return true;
  };
  if (!blob(r.datos) || at >= b.size()) return std::nullopt;
  // The signed cast makes 0xFD read as -3.
  r.dedo = static_cast<std::int8_t>(b[at++]);
  // The reply must end exactly after Info; trailing bytes make it undecodable.
  if (!blob(r.info) || at != b.size()) return std::nullopt;
  return r;
}

Bytes Of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

void Feed(CCommand& command, const CSample& sample) {
  CSampleRecord record{static_cast<std::uint32_t>(sample.Data->Size()), sample.Data->Data()};
  command.OnSample(record);
}

// The fixture skips without the driver, or when any of the three fingers fails to enrol, because
// every test compares against their templates.
class AutenticaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DRIVER();
    for (std::uint64_t seed : {kFingerA, kFingerB, kFingerC})
      if (EnrolledCipher(seed).empty()) GTEST_SKIP() << "finger " << seed << " did not enrol";
    WsqLib().SetFolder(DEDAL_WSQ_LIBRARY_DIR);
  }
  // A command on class "empleados" at the default level.
  CAutentica& Start(std::uint8_t inTSSesion = 0) {
    // emplace replaces any earlier command, so each Start gives a fresh one over the same link and
    // classes.
    command.emplace(link, 0, *clases);
    command->SetParams(Driver().DefSecLevel, 96, 104, "empleados", inTSSesion);
    return *command;
  }
  // The probe's quality as extraction reports it.
  static int ProbeQuality() {
    auto probe = ProbeA();
    int quality = -1;
    probe->GetVerTemp(quality);
    return quality;
  }

  std::unique_ptr<CClases> clases = std::make_unique<CClases>();
  RecordingLink link;
  std::optional<CAutentica> command;
};

TEST_F(AutenticaTest, TheFirstMatchingRecordNamesItsPersonFingerAndInfo) {
  struct Row {
    const char* name;
    std::string letters;
    int index;  // the record that must match, -1 none
    std::uint32_t nVerify;
  };
  // In "BAC" the count stops at the matching second record, giving 2. In "-AA" the record without
  // a template is not counted and the earlier A wins with 1. "---" compares nothing, and "BeC"
  // counts all three without a match.
  const std::vector<Row> rows = {
      {"three records, the second matches", "BAC", 1, 2},
      {"the same finger loaded twice: the earlier", "-AA", 1, 1},
      {"no record has a template", "---", -1, 0},
      {"none matches", "BeC", -1, 3},
  };
  const int quality = ProbeQuality();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The command is reset before the classes are replaced, so no command built on the old classes
    // outlives them.
    command.reset();
    clases = std::make_unique<CClases>();
    link.replies.clear();
    CClase& clase = clases->FindOrAdd("empleados");
    LoadRecords(clase, row.letters);
    CAutentica& a = Start();
    Feed(a, *ProbeA());
    ASSERT_EQ(link.Codes(), (std::vector<std::string>{"02", "11"}));
    auto r = Decode(link.replies[1]);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->nVerify, row.nVerify);
    if (row.index < 0) {
      EXPECT_EQ(link.replies[1].size(), 17u);
      // A no-match reply is "11", nine zero bytes for the quality and score, the mark ' ', nVerify
      // and a closing 0.
      EXPECT_EQ(link.replies[1], Of(std::string("11\0\0\0\0\0\0\0\0\0 ", 12) +
                                    std::string(reinterpret_cast<const char*>(&row.nVerify), 4) +
                                    std::string(1, '\0')));
      continue;
    }
    ASSERT_TRUE(r->matched);
    const CHuella& h = clase.Huellas[static_cast<std::size_t>(row.index)];
    EXPECT_EQ(r->quality, quality);
    EXPECT_EQ(r->mark, '*');
    auto own = TemplateFor('A');
    // A fresh template of finger A verified against the same probe must give exactly the score the
    // reply carried.
    ASSERT_EQ(own->Verify(VerSet(*ProbeA()), Driver().DefSecLevel, false), 0);
    EXPECT_EQ(r->score, own->Score);
    EXPECT_EQ(r->rut, h.Persona->Rut);
    EXPECT_EQ(r->rut.size(), 12u);
    EXPECT_EQ(r->dedo, h.Dedo);
    EXPECT_EQ(r->info, Of("info " + std::to_string(row.index)));
  }
}

TEST_F(AutenticaTest, DatosAndNegativeFingerTravelAsLoaded) {
  CClase& clase = clases->FindOrAdd("empleados");
  // The person has no Datos, finger -3 and no Info, so both blobs travel as zero lengths.
  CRutInfo& empty = clase.FindOrAddPerson("0012345678-5");
  clase.AddHuella(empty, -3, TemplateFor('A'), {});
  CAutentica& a = Start();
  Feed(a, *ProbeA());
  ASSERT_EQ(link.Codes(), (std::vector<std::string>{"02", "11"}));
  const Bytes& reply = link.replies[1];
  // "11", quality, score, mark, nVerify, "0012345678-5\0", Datos 0 0 0 0, Dedo, Info 0 0 0 0.
  ASSERT_EQ(reply.size(), 16u + 13u + 4u + 1u + 4u);
  // 16 head bytes plus the 13 rut bytes put the Datos length at bytes 29 to 32 and the finger at
  // byte 33, with -3 written as 0xFD.
  EXPECT_EQ(Bytes(reply.begin() + 29, reply.begin() + 33), Bytes(4, 0));
  EXPECT_EQ(reply[33], 0xFD);
  auto r = Decode(reply);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->rut, "0012345678-5");
  EXPECT_TRUE(r->datos.empty());
  EXPECT_EQ(r->dedo, -3);

  // Datos set after the command started appears in the next reply, so each reply reads the
  // person's data when it is built.
  empty.Datos = COwnedBlob(Of("datos de la persona"));
  Feed(a, *ProbeA());
  r = Decode(link.replies.back());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->datos, Of("datos de la persona"));
}

// SetParams finds no "empleados" class, leaves Clase null and answers at once with a 17-byte
// no-match. Each later sample gets a picture and the same no-match reply.
TEST_F(AutenticaTest, AClassNotLoadedIsAnsweredAtOnceAndOnEverySampleWithoutMatch) {
  TraceCapture trace;
  CClase& other = clases->FindOrAdd("otra");
  LoadRecords(other, "A");
  CAutentica& a = Start();
  EXPECT_EQ(a.Clase, nullptr);
  ASSERT_EQ(link.Codes(), (std::vector<std::string>{"11"}));
  EXPECT_EQ(link.replies[0].size(), 17u);
  Feed(a, *ProbeA());
  ASSERT_EQ(link.Codes(), (std::vector<std::string>{"11", "02", "11"}));
  EXPECT_EQ(link.replies[2], link.replies[0]);
  EXPECT_TRUE(HasInOrder(trace.Lines(),
                         {"-->CAutentica::SetParams c='empleados', Clase=00000000, SecLevel=1e-05",
                          "-->CAutentica: va el Picture", "-->Cautentica: H=00000000",
                          "-->No hay Huella: Huella=00000000, nVerify=0"}));
}

TEST_F(AutenticaTest, ASampleWithoutFeaturesComparesNothingAndCountsEveryTemplate) {
  CClase& clase = clases->FindOrAdd("empleados");
  // Four records, one without a template: the featureless sample matches none, yet nVerify counts
  // the three templates.
  LoadRecords(clase, "A-eA");
  CAutentica& a = Start();
  Feed(a, *MakeSample(fptest::MakeSample(320, 360, 500, Bytes(320 * 360, 255))));
  ASSERT_EQ(link.Codes(), (std::vector<std::string>{"02", "11"}));
  auto r = Decode(link.replies[1]);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->matched);
  EXPECT_EQ(r->nVerify, 3u);
}

TEST_F(AutenticaTest, InATerminalSessionThePictureGoesAsWsqBeforeTheResult) {
  CClase& clase = clases->FindOrAdd("empleados");
  LoadRecords(clase, "BA");
  // A terminal session sends the picture as "15" WSQ instead of "02".
  CAutentica& a = Start(1);
  Feed(a, *ProbeA());
  ASSERT_EQ(link.Codes(), (std::vector<std::string>{"15", "11"}));
  auto r = Decode(link.replies[1]);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->nVerify, 2u);
}

// The first sample meets only B and fails. After A is appended, the next sample counts B, then
// matches A, giving nVerify 2.
TEST_F(AutenticaTest, RecordsLoadedAfterTheCommandAreSeenByLaterSamples) {
  CClase& clase = clases->FindOrAdd("empleados");
  LoadRecords(clase, "B");
  CAutentica& a = Start();
  Feed(a, *ProbeA());
  LoadRecords(clase, "A");
  Feed(a, *ProbeA());
  ASSERT_EQ(link.Codes(), (std::vector<std::string>{"02", "11", "02", "11"}));
  EXPECT_FALSE(Decode(link.replies[1])->matched);
  auto r = Decode(link.replies[3]);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->matched);
  EXPECT_EQ(r->nVerify, 2u);
}

}  // namespace
}  // namespace enginetest
