// The processing command against a recording connection, with the real engine and synthetic
// prints: the exact bytes of every reply kind, patterns built from samples and from templates,
// the verification combinations, and the requests it refuses.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "proc.h"
#include "quality.h"
#include "recording_link.h"
#include "trace_lines.h"
#include "wsq_library.h"

namespace enginetest {
namespace {

// Appends v low byte first, the order U32 reads back.
void PutU32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Appends the double's bit pattern low byte first. Shifting the bit_cast integer makes the byte
// order the same on any host.
void PutDouble(Bytes& b, double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  for (int i = 0; i < 8; ++i)
    b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Rebuilds the bits from b[at + 7] down to b[at], so the byte at `at` ends up least significant,
// the reverse of PutDouble. It checks no bounds, so callers assert the reply length first.
double DoubleAt(const Bytes& b, std::size_t at) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i)
    bits = bits << 8 | b[at + static_cast<std::size_t>(i)];
  return std::bit_cast<double>(bits);
}

// The "18" record: code, two zero bytes, status, value, text length, text, zero byte.
Bytes Record18(std::uint32_t status, std::uint32_t value, const std::string& text) {
  // The fixed part is 4 + 4 + 4 + 4 + 1 = 17 bytes, so a record is 17 plus the text length, e.g.
  // 30 for the 13-character "No hay sample".
  Bytes b = {'1', '8', 0, 0};
  PutU32(b, status);
  PutU32(b, value);
  PutU32(b, static_cast<std::uint32_t>(text.size()));
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  return b;
}
Bytes Error18(const std::string& text) {
  // Errors carry status 1 and value 0; the text holds the reason.
  return Record18(1, 0, text);
}

// A verify result: "00", two zero bytes, status, score, info length, info, zero byte.
Bytes VerifyResult(std::uint32_t status, double score, const std::string& info) {
  // 21 fixed bytes (4 + 4 + 8 + 4 + 1), with the 8-byte score at offset 8.
  Bytes b = {'0', '0', 0, 0};
  PutU32(b, status);
  PutDouble(b, score);
  PutU32(b, static_cast<std::uint32_t>(info.size()));
  b.insert(b.end(), info.begin(), info.end());
  b.push_back(0);
  return b;
}

ProcRequest Req(int sub, std::uint8_t flags = 0) {
  // Only Sub and Flags are set; every other field keeps the ProcRequest default.
  ProcRequest r;
  r.Sub = sub;
  r.Flags = flags;
  return r;
}

class ProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DRIVER();
    // The pattern helpers feed exactly four samples or templates, so they cannot work with another
    // count.
    if (Driver().nPreTemps != 4) GTEST_SKIP() << "patterns take " << Driver().nPreTemps;
    WsqLib().SetFolder(DEDAL_WSQ_LIBRARY_DIR);
    proc.SecLevel = Driver().DefSecLevel;
  }

  // The reader delivers a sample; returns its announced identifier.
  std::uint32_t Deliver(const CSample& sample) {
    CSampleRecord record{static_cast<std::uint32_t>(sample.Data->Size()), sample.Data->Data()};
    proc.OnSample(record);
    // A delivery answers with 8 bytes: "16", two zero bytes and the new identifier, which must be
    // the current sample's.
    Bytes b = link.Take();
    EXPECT_EQ(b.size(), 8u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{'1', '6', 0, 0}));
    EXPECT_EQ(U32(b, 4), proc.Current()->idSample);
    return U32(b, 4);
  }
  Bytes Run(const ProcRequest& r) {
    proc.DoProc(r);
    return link.Take();
  }
  // Delivers the sample and extracts both feature sets from it.
  std::uint32_t DeliverWithSets(const CSample& sample) {
    // Both extractions must return the plain 17-byte success record: status 0, value 0 and no
    // text.
    std::uint32_t id = Deliver(sample);
    EXPECT_EQ(Run(Req(kProcGetPreTemp)), Record18(0, 0, ""));
    EXPECT_EQ(Run(Req(kProcGetVerTemp)), Record18(0, 0, ""));
    return id;
  }
  // Builds a pattern of finger `seed` from its four impressions (option 0); its id.
  std::uint32_t PatronOf(std::uint64_t seed) {
    for (auto& s : FourImpressions(seed))
      DeliverWithSets(*s);
    // Option 0 builds from the newest four samples. On success the record's value at offset 8 is
    // the new pattern's id, and rebuilding the record with it checks every other byte.
    Bytes ok = Run(Req(kProcGetPatron, 0x00));
    EXPECT_EQ(ok.size(), 17u);
    EXPECT_EQ(ok, Record18(0, U32(ok, 8), ""));
    return U32(ok, 8);
  }

  // Every trace line so far (the capture goes on).
  std::vector<std::string> Lines() {
    // The capture is replaced after each read, so lines_ gathers everything since the fixture
    // started, and each call returns that whole history, not just the new lines.
    auto lines = capture_->Lines();
    lines_.insert(lines_.end(), lines.begin(), lines.end());
    capture_.reset();
    capture_.emplace();
    return lines_;
  }

  // The capture starts with the fixture, so it already records during SetUp.
  std::optional<TraceCapture> capture_{std::in_place};
  std::vector<std::string> lines_;
  RecordingLink link;
  // proc is declared after link, so link is built before it and destroyed after it; proc is
  // constructed with link.
  CProc proc{link, 0};
};

TEST_F(ProcTest, RepliesOfTheSimpleSubCommandsByteForByte) {
  struct Row {
    int sub;
    Bytes reply;
  };
  const Bytes ack = {'0', '0'};
  // Code "02" followed by zeros up to 20 bytes, the reply when no picture can be sent.
  const Bytes noPicture = [] {
    Bytes b = {'0', '2'};
    b.resize(20, 0);
    return b;
  }();
  for (const Row& row : {
           // The rows run in order against one CProc, so the repeated subscribe and unsubscribe
           // see the state the first call left.
           Row{kProcSubscribe, ack},
           Row{kProcSubscribe, ack},  // already subscribed
           Row{kProcUnsubscribe, ack},
           Row{kProcUnsubscribe, ack},
           Row{kProcNone3, Error18("No implementado")},
           Row{kProcGetSample, Error18("DoGetSample no implementado")},
           Row{kProcGetJpg, Error18("DoGetJpg no implementado")},
           Row{kProcDelSample, Error18("DoDelSample no implementado")},
           Row{0, Error18("Comando desconocido")},
           Row{18, Error18("Comando desconocido")},
           Row{255, Error18("Comando desconocido")},
           Row{kProcGetVerTemp, Error18("No hay sample")},
           Row{kProcGetPreTemp, Error18("No hay sample")},
           Row{kProcGetBmp, noPicture},
           // Without a sample DoGetWsq answers with the picture code "02", not "09".
           Row{kProcGetWsq, noPicture},
           Row{kProcGetPatron, Error18("no hay 4 samples")},
           Row{kProcVerify, VerifyResult(8, 0.0, "")},
       }) {
    SCOPED_TRACE(row.sub);
    ProcRequest r = Req(row.sub);
    // Every row gets a size a picture can be made at, so the picture replies fail only because
    // there is no sample.
    r.Width = 192;
    r.Height = 208;
    EXPECT_EQ(Run(r), row.reply);
  }
  EXPECT_EQ(Error18("No hay sample").size(), 17u + 13u);
  EXPECT_EQ(VerifyResult(8, 0.0, "").size(), 21u);
  auto lines = Lines();
  EXPECT_TRUE(HasInOrder(lines, {"-->DoProc: cmd=4", "-->DoSubscribe", "-->DoProc: cmd=14",
                                 "-->DoUnsubscribe", "-->DoProc: cmd=255"}));
  // Verify with no sample logs size 0 and null pointers, and answers status 8 with score 0 and no
  // info.
  EXPECT_TRUE(
      HasInOrder(lines, {"---->DoVerify !!!", "-->size=0, Sample=00000000, VerTemp=00000000"}));
}

TEST_F(ProcTest, SamplesAreAnnouncedAndOnlyTheNewestKeepsItsRawBytes) {
  auto a = SyntheticSample(7), b = SyntheticSample(8);
  proc.OnTouch();
  // A touch is announced as "14" and two zero bytes.
  EXPECT_EQ(link.Take(), (Bytes{'1', '4', 0, 0}));
  const std::uint32_t first = DeliverWithSets(*a);
  ProcRequest bmp = Req(kProcGetBmp);
  bmp.Width = 192;
  bmp.Height = 208;
  const Bytes pictureA = Run(bmp);
  // The same 41020 bytes as a 192 by 208 picture, with its two leading bytes now holding the reply
  // code.
  ASSERT_EQ(pictureA.size(), 41020u);
  const std::uint32_t second = Deliver(*b);
  EXPECT_NE(first, second);
  ASSERT_EQ(proc.Samples().size(), 2u);
  // A second delivery releases the first sample's raw bytes but keeps its extracted sets, so only
  // the newest sample can still give a picture.
  EXPECT_EQ(proc.Samples()[0]->Data, nullptr) << "the first sample's raw bytes are released";
  EXPECT_NE(proc.Samples()[0]->VerTemp.Temp, nullptr) << "its feature sets stay";
  EXPECT_NE(proc.Samples()[1]->Data, nullptr);
  const Bytes pictureB = Run(bmp);
  ASSERT_EQ(pictureB.size(), 41020u);
  EXPECT_EQ(Bytes(pictureB.begin(), pictureB.begin() + 2), (Bytes{'0', '2'}));
  EXPECT_NE(pictureA, pictureB) << "the picture is the second sample's";
  // A size no picture can be made at: the "no picture" form, never a send from nothing.
  bmp.Width = 0;
  // Width 0 is a size MakePicture refuses, so the reply is the 20-byte no-picture form.
  Bytes none = Run(bmp);
  EXPECT_EQ(none.size(), 20u);
  EXPECT_TRUE(HasInOrder(Lines(), {"-->CProc.OnTouch", "-->CProc.OnSample", "-->CProc.OnSample"}));
}

TEST_F(ProcTest, WsqOfTheCurrentSample) {
  Deliver(*SyntheticSample(9));
  ProcRequest r = Req(kProcGetWsq);
  r.Width = 192;
  r.Height = 208;
  r.WsqFlags = 1;
  Bytes wsq = Run(r);
  ASSERT_GT(wsq.size(), 8u);
  EXPECT_EQ(Bytes(wsq.begin(), wsq.begin() + 2), (Bytes{'0', '9'}));
  // After code "09", the length at offset 2 counts every byte past the 6-byte head; the first two
  // encoded bytes are checked next.
  EXPECT_EQ(U32(wsq, 2) + 6, wsq.size());
  EXPECT_EQ(wsq[6], 0xFF);
  EXPECT_EQ(wsq[7], 0xA0);
}

TEST_F(ProcTest, PatternFromTheFourNewestSamplesNewestFirst) {
  auto impressions = FourImpressions(21);
  for (std::size_t i = 0; i < 3; ++i)
    DeliverWithSets(*impressions[i]);
  // Three samples are not enough for option 0.
  EXPECT_EQ(Run(Req(kProcGetPatron)), Error18("no hay 4 samples"));
  // A fourth sample without its pre-registration set.
  Deliver(*impressions[3]);
  // The fourth sample counts, but without its pre-registration set no pattern is built.
  EXPECT_EQ(Run(Req(kProcGetPatron)), Error18("No se puede obtener template de pre-registro"));
  EXPECT_EQ(Run(Req(kProcGetPreTemp)), Record18(0, 0, ""));
  Bytes ok = Run(Req(kProcGetPatron));
  ASSERT_EQ(proc.Patrones().size(), 1u);
  const CPatron& patron = *proc.Patrones()[0];
  EXPECT_EQ(ok, Record18(0, patron.id, ""));
  EXPECT_FALSE(patron.IsEmpty());
  auto lines = Lines();
  EXPECT_TRUE(HasInOrder(lines, {"-->hr de Patron.New: 00000000", "-->Req->Flags=0"}));
  // One "-->i=" trace line for each sample used.
  EXPECT_EQ(CountStarting(lines, "-->i="), 4);
  // The same four samples named newest to oldest give the same template.
  ProcRequest byIds = Req(kProcGetPatron, 0x10);
  // Samples()[3] is the newest, so the ids run newest to oldest. Equal template bytes show that
  // option 0 takes its four samples in that order.
  for (int i = 3; i >= 0; --i)
    byIds.Ids.push_back(proc.Samples()[static_cast<std::size_t>(i)]->idSample);
  Bytes again = Run(byIds);
  ASSERT_EQ(proc.Patrones().size(), 2u);
  EXPECT_EQ(again, Record18(0, proc.Patrones()[1]->id, ""));
  EXPECT_TRUE(std::equal(proc.Patrones()[1]->Temp->Bytes().begin(),
                         proc.Patrones()[1]->Temp->Bytes().end(), patron.Temp->Bytes().begin()))
      << "newest first is the order of identifiers newest to oldest";
}

TEST_F(ProcTest, PatternFromIdentifiersLooksEachUp) {
  auto impressions = FourImpressions(23);
  std::vector<std::uint32_t> ids;
  for (auto& s : impressions)
    ids.push_back(DeliverWithSets(*s));
  ProcRequest r = Req(kProcGetPatron, 0x10);
  // One identifier that no sample has makes the whole build fail; the single pattern counted after
  // the next build shows nothing was added.
  r.Ids = {ids[0], ids[1], ids[2] + 100000, ids[3]};
  EXPECT_EQ(Run(r), Error18("idSample no existe"));
  // The same sample four times builds from its one set four times.
  r.Ids = {ids[1], ids[1], ids[1], ids[1]};
  Bytes ok = Run(r);
  ASSERT_EQ(ok.size(), 17u);
  ASSERT_EQ(proc.Patrones().size(), 1u);
  EXPECT_EQ(U32(ok, 8), proc.Patrones()[0]->id);
  // The fourth step is traced with hr 0 only once: the failed request never reached it.
  EXPECT_EQ(CountStarting(Lines(), "-->i=3, hr=00000000, RegTemp="), 1);
}

TEST_F(ProcTest, Flags0x21BuildFromTemplatesAndAnswerWithTheWireTemplate) {
  // Four pre-registration sets in the wire form, as a client keeps them.
  std::vector<Bytes> wires;
  for (auto& s : FourImpressions(26)) {
    int quality = 0;
    ASSERT_EQ(s->GetPreTemp(quality), 0);
    wires.push_back(s->PreTemp.Exporta(0));
    ASSERT_GT(wires.back().size(), 4u);
  }
  ProcRequest r = Req(kProcGetPatron, 0x21);
  for (const Bytes& w : wires)
    r.Templates.push_back(std::span<const std::uint8_t>(w).subspan(4));
  Bytes reply = Run(r);
  ASSERT_EQ(proc.Patrones().size(), 1u);
  const CPatron& patron = *proc.Patrones()[0];
  ASSERT_GE(reply.size(), 17u);
  const std::uint32_t L = U32(reply, 12);
  // Layout: "00", six zero bytes, the pattern id at 8, the length L at 12, the template from 16,
  // then a zero byte; 17 fixed bytes plus L.
  ASSERT_EQ(reply.size(), L + 17u);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8), (Bytes{'0', '0', 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(U32(reply, 8), patron.id);
  EXPECT_EQ(reply.back(), 0);
  // The wire template reads back as the pattern's template.
  auto plain = CTemplate::Importa(std::span<const std::uint8_t>(reply).subspan(16, L));
  ASSERT_TRUE(plain);
  // Importa of the returned bytes gives back exactly the stored template, so the reply is the
  // built template in wire form.
  EXPECT_TRUE(std::equal(plain->begin(), plain->end(), patron.Temp->Bytes().begin()));
  auto lines = Lines();
  EXPECT_TRUE(
      HasInOrder(lines, {"-->Req->Flags=33", "ofs=12", "-->Resp.sz=" + std::to_string(L),
                         "------->Resp->idTemp=" + std::to_string(static_cast<int>(patron.id))}));

  // A blob that is no template.
  Bytes junk(32, 0x5A);
  // One bad template makes the whole request fail, and no pattern is added.
  r.Templates[2] = junk;
  EXPECT_EQ(Run(r), Error18("blob no es Template valido"));
  // 0x30 is an option GetPatron rejects.
  EXPECT_EQ(Run(Req(kProcGetPatron, 0x30)), Error18("Opcion desconocida en DoGetPatron"));
  EXPECT_EQ(proc.Patrones().size(), 1u);
}

TEST_F(ProcTest, VerifyAnswersTheBestPatternWithItsInfoOrStatusFourOrEight) {
  // A loaded pattern of finger 31 with its info, one built of finger 32.
  auto enrolled = Enrol(FourImpressions(31));
  ASSERT_FALSE(enrolled->IsEmpty());
  const Bytes wire = enrolled->Export(0);
  const std::string info = "persona 31";
  ProcRequest load = Req(kProcLoadPatron);
  const Bytes junk(48, 1);
  load.Patrones.push_back(
      {std::span(reinterpret_cast<const std::uint8_t*>(info.data()), info.size()),
       std::span<const std::uint8_t>(wire).subspan(4)});
  // A template that does not parse is still stored, as an empty pattern with no info.
  load.Patrones.push_back({{}, junk});  // stays, empty
  EXPECT_EQ(Run(load), Record18(0, 0, ""));
  ASSERT_EQ(proc.Patrones().size(), 2u);
  EXPECT_TRUE(proc.Patrones()[1]->IsEmpty());
  // n=10 is the length of "persona 31".
  EXPECT_EQ(CountStarting(Lines(), "[NUEVO] Patron.Load: n=10, Info='persona 31'"), 1);
  // A second pattern, built from samples, so verification has more than one candidate.
  PatronOf(32);

  // The current sample has no verification set yet: 8.
  Deliver(*SyntheticSample(31, {6, -8, 4}));
  // Status 8 while the current sample has no verification set, whatever patterns exist.
  EXPECT_EQ(Run(Req(kProcVerify)), VerifyResult(8, 0.0, ""));
  EXPECT_EQ(Run(Req(kProcGetVerTemp)), Record18(0, 0, ""));
  // Finger 31: the loaded pattern is the best, its info comes back.
  Bytes best = Run(Req(kProcVerify));
  // 21 fixed bytes plus the info of the best pattern.
  ASSERT_EQ(best.size(), 21u + info.size());
  EXPECT_EQ(best, VerifyResult(0, DoubleAt(best, 8), info));
  // The score sent is the one the best pattern keeps as its MatchScore.
  EXPECT_EQ(DoubleAt(best, 8), proc.Patrones()[0]->MatchScore);
  // Another finger matches none: 4, 21 bytes.
  DeliverWithSets(*SyntheticSample(33));
  Bytes none = Run(Req(kProcVerify));
  // Status 4, score 0 and no info when no pattern matches.
  EXPECT_EQ(none, VerifyResult(4, 0.0, ""));
  EXPECT_EQ(none.size(), 21u);
}

TEST_F(ProcTest, ListsVerifyEachNamedSampleOrPattern) {
  const std::uint32_t patron = PatronOf(41);
  const std::uint32_t same = DeliverWithSets(*SyntheticSample(41, {8, 12, -6}));
  const std::uint32_t other = DeliverWithSets(*SyntheticSample(42));
  ProcRequest r = Req(kProcVerSamples);
  r.Level = proc.SecLevel;
  r.BaseId = patron;
  r.Ids = {same, 0x7FFFFFF0u, other};  // an identifier no sample has, in the middle
  Bytes list = Run(r);
  // Each listed sample gives 9 bytes, a match byte then its double score, so 3 ids give 27 and the
  // reply is 17 + 27.
  ASSERT_EQ(list.size(), 17u + 27u);
  EXPECT_EQ(Bytes(list.begin(), list.begin() + 12),
            (Bytes{'0', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(U32(list, 12), 27u);
  EXPECT_EQ(list[16], 1) << "the same finger matches";
  EXPECT_GT(DoubleAt(list, 17), 0.0);
  // An unknown id and a non-matching sample both give 9 zero bytes, so the list keeps one entry
  // per id in request order.
  EXPECT_EQ(Bytes(list.begin() + 25, list.begin() + 34), Bytes(9, 0)) << "no such sample";
  EXPECT_EQ(Bytes(list.begin() + 34, list.begin() + 43), Bytes(9, 0)) << "another finger";
  EXPECT_EQ(list.back(), 0);
  EXPECT_EQ(CountStarting(
                Lines(), "------>DoVerSamples: idBase=" + std::to_string(static_cast<int>(patron)) +
                             ", iPatron=0, nIds=3"),
            1);

  r.BaseId = patron + 1;
  // A base id that no pattern has fails the whole request.
  EXPECT_EQ(Run(r), Error18("idPatron no encontrada"));

  // The mirror case: a sample as the base, pattern ids as the list, and the same 9-byte entries.
  ProcRequest p = Req(kProcVerPatrones);
  p.Level = proc.SecLevel;
  p.BaseId = same;
  p.Ids = {12345u, patron};
  list = Run(p);
  ASSERT_EQ(list.size(), 17u + 18u);
  EXPECT_EQ(Bytes(list.begin() + 16, list.begin() + 25), Bytes(9, 0));
  EXPECT_EQ(list[25], 1);
  // k=-1 is the trace for the first id not being found.
  EXPECT_EQ(CountStarting(Lines(), "-->DoVerPatrones: i=0, nIds=2, k=-1, Ids[i]=12345"), 1);
  p.BaseId = 99;
  EXPECT_EQ(Run(p), Error18("idSample no encontrada"));
}

TEST_F(ProcTest, QualityOfTheVerificationSetIsReportedAsItsText) {
  // A white picture: extraction succeeds or fails, but never with quality 0.
  auto blank =
      MakeSample(fptest::MakeSample(320, 360, 500, std::vector<std::uint8_t>(320 * 360, 255)));
  Deliver(*blank);
  Bytes r = Run(Req(kProcGetVerTemp));
  ASSERT_GE(r.size(), 17u);
  // Status 1 whether extraction succeeds or fails; the text tells which.
  EXPECT_EQ(U32(r, 4), 1u);
  // The text runs from offset 16 to just before the trailing zero.
  const std::string text(r.begin() + 16, r.end() - 1);
  bool known = text == "No se puede obtener template de verificacion";
  for (int q = 1; q <= 9; ++q)
    known = known || text == QualityText(q);
  EXPECT_TRUE(known) << text;
}

TEST_F(ProcTest, AShortRequestIsRefusedAndChangesNothing) {
  ProcRequest r = Req(kProcLoadPatron);
  // With Short set, both sub-commands give the same error and add no pattern.
  r.Short = true;
  EXPECT_EQ(Run(r), Error18(CProc::kShortRequestText));
  r.Sub = kProcGetPatron;
  EXPECT_EQ(Run(r), Error18(CProc::kShortRequestText));
  EXPECT_TRUE(proc.Patrones().empty());
}

TEST_F(ProcTest, PatternsStopAtTheLimit) {
  const Bytes junk(16, 1);
  ProcRequest load = Req(kProcLoadPatron);
  // Templates that do not parse still count as patterns, so junk fills the list to one below
  // kMaxPatrones.
  load.Patrones.assign(CProc::kMaxPatrones - 1, ProcPatronArgs{{}, junk});
  EXPECT_EQ(Run(load), Record18(0, 0, ""));
  load.Patrones.assign(2, ProcPatronArgs{{}, junk});
  // Two more would pass the limit, so the whole load is refused.
  EXPECT_EQ(Run(load), Error18(CProc::kTooManyPatronesText)) << "nothing of it is loaded";
  EXPECT_EQ(proc.Patrones().size(), CProc::kMaxPatrones - 1);
  load.Patrones.resize(1);
  EXPECT_EQ(Run(load), Record18(0, 0, ""));
  // At the limit, option 0 is refused for the count before it looks for samples, even though none
  // were delivered.
  EXPECT_EQ(Run(Req(kProcGetPatron, 0x00)), Error18(CProc::kTooManyPatronesText));
  EXPECT_EQ(proc.Patrones().size(), CProc::kMaxPatrones);
}

TEST_F(ProcTest, AnEndedCommandSendsNothing) {
  proc.End();
  proc.OnTouch();
  auto s = SyntheticSample(3);
  CSampleRecord record{static_cast<std::uint32_t>(s->Data->Size()), s->Data->Data()};
  proc.OnSample(record);
  proc.DoProc(Req(kProcSubscribe));
  // After End, a touch, a sample and a command each send nothing, and the sample is not kept.
  EXPECT_TRUE(link.replies.empty());
  EXPECT_TRUE(proc.Samples().empty());
}

}  // namespace
}  // namespace enginetest
