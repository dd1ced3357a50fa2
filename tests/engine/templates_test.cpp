// Template slots and lists: loading wire templates (whole, cut, corrupt, too many), verifying a
// list and choosing its best slot.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cmensaje/cipher.h"
#include "engine_fixture.h"
#include "engine_results.h"
#include "template_cipher.h"
#include "templates.h"
#include "trace_lines.h"

namespace {

using enginetest::CipherOf;

// Bytes step by 7 from start and wrap modulo 256, so templates built from different starts differ.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t start) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<std::uint8_t>(start + i * 7);
  return v;
}

// A wire template (length, cipher text) of plain bytes under the test passphrase.
std::vector<std::uint8_t> Wire(const std::vector<std::uint8_t>& plain) {
  // Sealing pads to whole 16-byte blocks: 300 plain bytes become 304 and 400 become 416, and 528,
  // already whole, gains a full block and becomes 544.
  const auto cipher = SealTemplate(plain, TemplateKey().Text());
  // The cipher length goes first as 4 bytes, least significant first, which is how LoadTemplates
  // reads it back.
  std::vector<std::uint8_t> wire(4);
  const auto L = static_cast<std::uint32_t>(cipher.size());
  for (int i = 0; i < 4; ++i)
    wire[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(L >> (8 * i));
  wire.insert(wire.end(), cipher.begin(), cipher.end());
  return wire;
}

std::vector<std::uint8_t> Concat(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::uint8_t> all;
  for (const auto& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(engine_template, LongTemplateLoadsAs517AndOthersWhole) {
  for (const auto& [n, kept] : {std::pair{540, 517}, std::pair{528, 528}, std::pair{260, 260}}) {
    const auto plain = Pattern(static_cast<std::size_t>(n), 1);
    CTemplate slot;
    EXPECT_EQ(slot.Load(CipherOf(Wire(plain))), 0);
    ASSERT_TRUE(slot.Temp) << n;
    EXPECT_EQ(slot.Temp->Size(), kept);
    // Only the kept length is compared, so a 540-byte template must match the first 517 bytes of
    // its plain text.
    EXPECT_TRUE(std::equal(slot.Temp->Bytes().begin(), slot.Temp->Bytes().end(), plain.begin()));
  }
}

TEST(engine_template, UnreadableTemplateLeavesTheSlotEmptyAndTraces) {
  CTemplate slot;
  // A good template is loaded first, so the test can see a failing load empty the slot rather than
  // keep the old template.
  slot.Load(CipherOf(Wire(Pattern(300, 2))));
  ASSERT_TRUE(slot.Temp);
  const auto plain = Pattern(200, 3);
  // The envelope cipher is used directly because SealTemplate makes nothing below 260 bytes; these
  // 200 bytes decrypt but are too short.
  const CBuffer shortOne = Encripta(plain.data(), plain.size(), TemplateKey().Text());
  TraceCapture trace;
  EXPECT_EQ(slot.Load(shortOne.Bytes()), 0);  // still 0: the slot counts, empty
  const auto lines = trace.Lines();
  EXPECT_FALSE(slot.Temp);
  // Exactly one "p=" line is expected, and the short-template line names k=200 and the minimum.
  EXPECT_EQ(enginetest::CountStarting(lines, "[CTemplate.Importa] p="), 1);
  EXPECT_TRUE(
      enginetest::HasInOrder(lines, {"[CTemplate.Importa] k=200: plantilla corta (mínimo 260)"}));
}

TEST(engine_template, ExportWritesRoomLengthAndCipherText) {
  CTemplate slot;
  EXPECT_TRUE(slot.Exporta(3).empty());  // nothing to export
  const auto plain = Pattern(528, 4);
  slot.Set(std::make_unique<CBlob>(plain.data(), static_cast<int>(plain.size())));
  const auto out = slot.Exporta(3);
  // Three bytes of room, four length bytes and 544 bytes of cipher text for the 528 plain bytes.
  ASSERT_EQ(out.size(), 3u + 4u + 544u);
  EXPECT_EQ(out[0] | out[1] | out[2], 0);
  // The length reads back little-endian as 544.
  EXPECT_EQ(out[3] | out[4] << 8 | out[5] << 16 | out[6] << 24, 544);
  // Importing the bytes after the room and the length gives the plain template back.
  EXPECT_EQ(*CTemplate::Importa(std::span(out).subspan(7)), plain);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), slot.Temp->Data()));  // left as it was
  // A template too short to carry the inverted bytes is not exported.
  slot.Set(std::make_unique<CBlob>(plain.data(), 259));
  EXPECT_TRUE(slot.Exporta(0).empty());
}

TEST(engine_templates, EleventhTemplateRefused) {
  CTemplates list;
  const auto wire = Wire(Pattern(300, 5));
  for (int i = 0; i < CTemplates::kMaxTemps; ++i)
    ASSERT_EQ(list.Add(CipherOf(wire)), 0);
  TraceCapture trace;
  // The full list refuses before any load is tried, so no CTemplate.Load line appears in the
  // trace.
  EXPECT_EQ(list.Add(CipherOf(wire)), E_FAIL);
  const auto lines = trace.Lines();
  EXPECT_EQ(list.nTemps, 10);
  EXPECT_EQ(enginetest::CountStarting(lines, "[CTemplates.Add] nTemps=10: lista llena"), 1);
  EXPECT_EQ(enginetest::CountStarting(lines, "[CTemplate.Load]"), 0);
  // A load that announces more than the free slots loads nothing.
  CTemplates other;
  ASSERT_EQ(other.Add(CipherOf(wire)), 0);
  // Ten announced with nine slots free is refused as a whole: nTemps stays 1 and nothing of the
  // ten is loaded.
  EXPECT_EQ(other.LoadTemplates(10, Concat(std::vector(10, wire))), E_FAIL);
  EXPECT_EQ(other.nTemps, 1);
  EXPECT_EQ(other.LoadTemplates(-1, {}), E_FAIL);
  // Nine fits the nine free slots exactly and fills the list to 10.
  EXPECT_EQ(other.LoadTemplates(9, Concat(std::vector(9, wire))), 0);
  EXPECT_EQ(other.nTemps, 10);
}

TEST(engine_templates, LoadTemplatesKeepsSlotsInOrderOfReceipt) {
  const auto a = Pattern(300, 10), b = Pattern(400, 20);
  // Two whole blocks of one repeated byte decrypt, but not to a template.
  const std::vector<std::uint8_t> junk(32, 0x55);  // decrypts to garbage: an empty slot
  std::vector<std::uint8_t> junkWire = {32, 0, 0, 0};
  junkWire.insert(junkWire.end(), junk.begin(), junk.end());
  CTemplates list;
  TraceCapture trace;
  // The junk slot still counts, so b lands in slot 2; the trace shows the cipher lengths 304, 32
  // and 416 in the order received.
  ASSERT_EQ(list.LoadTemplates(3, Concat({Wire(a), junkWire, Wire(b)})), 0);
  const auto lines = trace.Lines();
  ASSERT_EQ(list.nTemps, 3);
  ASSERT_TRUE(list.Temps[0].Temp && list.Temps[2].Temp);
  EXPECT_FALSE(list.Temps[1].Temp);
  EXPECT_EQ(list.Temps[2].Temp->Size(), 400);
  EXPECT_TRUE(
      enginetest::HasInOrder(lines, {"-->LoadTemplates: i=0, k=304", "-->LoadTemplates: i=1, k=32",
                                     "-->LoadTemplates: i=2, k=416"}));
}

TEST(engine_templates, LoadTemplatesStopsAtALengthOutsideTheBytes) {
  const auto wire = Wire(Pattern(300, 30));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> second;  // what follows one good wire template
    const char* traced;
  };
  // Length bytes are read little-endian as a signed value: F0 FF FF FF is -16, 00 01 00 00 is 256
  // and FF FF FF 7F is 2147483647; the last case has only 2 of the 4 length bytes.
  const std::vector<Case> cases = {
      {"negative length",
       {0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3},
       "-->LoadTemplates: i=1, k=-16: largo fuera de los 3 bytes recibidos"},
      {"length past the end",
       {0x00, 0x01, 0x00, 0x00, 1, 2, 3},
       "-->LoadTemplates: i=1, k=256: largo fuera de los 3 bytes recibidos"},
      {"huge length",
       {0xFF, 0xFF, 0xFF, 0x7F},
       "-->LoadTemplates: i=1, k=2147483647: largo fuera de los 0 bytes recibidos"},
      {"cut length", {0x10, 0x00}, "-->LoadTemplates: i=1: faltan 2 bytes del largo"},
  };
  for (const auto& c : cases) {
    // An exact-size copy: reading past it would show in the sanitizer build.
    const std::vector<std::uint8_t> bytes = Concat({wire, c.second});
    CTemplates list;
    TraceCapture trace;
    // Three are announced but the second length is bad, so the call fails while the first template
    // stays loaded.
    EXPECT_EQ(list.LoadTemplates(3, bytes), E_FAIL) << c.name;
    const auto lines = trace.Lines();
    EXPECT_EQ(list.nTemps, 1) << c.name;  // the good one stays
    EXPECT_TRUE(enginetest::HasInOrder(lines, {c.traced})) << c.name;
  }
}

TEST(engine_templates, EveryCutOfTwoWireTemplatesIsSafe) {
  const auto all = Concat({Wire(Pattern(300, 40)), Wire(Pattern(280, 50))});
  // Every prefix shorter than the pair: a cut inside the first template leaves 0 loaded, and a cut
  // inside the second leaves 1.
  for (std::size_t n = 0; n < all.size(); ++n) {
    const std::vector<std::uint8_t> cut(all.begin(), all.begin() + static_cast<long>(n));
    CTemplates list;
    EXPECT_EQ(list.LoadTemplates(2, cut), E_FAIL) << n;
    EXPECT_LE(list.nTemps, 1) << n;
  }
}

TEST(engine_templates, NullVerificationSetLeavesSlotsUntouched) {
  CTemplates list;
  const auto wire = Wire(Pattern(300, 60));
  list.Add(CipherOf(wire));
  list.Add(CipherOf(wire));
  list.Temps[0].Score = 0.25;
  list.Temps[0].fOk = true;
  list.Temps[1].Score = 0.75;
  // With a null set Verify returns 0 and writes no score and no flag, so the preset values
  // survive.
  EXPECT_EQ(list.Verify(nullptr, 1e-5), 0);
  EXPECT_EQ(list.Temps[0].Score, 0.25);
  EXPECT_TRUE(list.Temps[0].fOk);
  EXPECT_EQ(list.Temps[1].Score, 0.75);
  EXPECT_FALSE(list.Temps[1].fOk);
}

struct BestCase {
  const char* name;
  std::vector<std::pair<bool, double>> slots;  // fOk, Score
  int index;
  double score;
};

TEST(engine_templates, BestIsTheLowestMatchingScoreEarlierOnTies) {
  const std::vector<BestCase> cases = {
      {"equal scores: the lower slot", {{false, 0.1}, {true, 0.5}, {true, 0.5}}, 1, 0.5},
      {"lower later score wins", {{true, 0.5}, {true, 0.2}, {false, 0.0}}, 1, 0.2},
      {"non-matching slots never chosen", {{false, 1e-9}, {true, 1e-3}}, 1, 1e-3},
      {"none matched", {{false, 0.1}, {false, 0.2}}, -1, 1000.0},
      {"empty list", {}, -1, 1000.0},
  };
  for (const auto& c : cases) {
    CTemplates list;
    // nTemps is set directly so GetBest sees exactly these slots without loading any template.
    list.nTemps = static_cast<int>(c.slots.size());
    for (std::size_t i = 0; i < c.slots.size(); ++i) {
      list.Temps[i].fOk = c.slots[i].first;
      list.Temps[i].Score = c.slots[i].second;
    }
    // GetBest keeps the lowest Score among slots with fOk and the earlier slot on ties; with no
    // match it reports index -1, Score 1000.0 and fOk false.
    const auto best = list.GetBest();
    EXPECT_EQ(best.index, c.index) << c.name;
    EXPECT_EQ(best.Score, c.score) << c.name;
    EXPECT_EQ(best.fOk, c.index >= 0) << c.name;
  }
}

TEST(engine_templates, ListFindsTheEnrolledFingerAmongOthers) {
  REQUIRE_DRIVER();
  int hr = 0;
  auto same = enginetest::Enrol(enginetest::FourImpressions(5), &hr);
  ASSERT_EQ(hr, 0);
  auto other = enginetest::Enrol(enginetest::FourImpressions(6), &hr);
  ASSERT_EQ(hr, 0);
  ASSERT_FALSE(same->IsEmpty());
  ASSERT_FALSE(other->IsEmpty());
  CTemplates list;
  // The enrolled finger goes last, behind another finger and an unreadable slot, so the test shows
  // every slot being checked and the best one being slot 2.
  ASSERT_EQ(list.Add(CipherOf(other->Export(0))), 0);
  ASSERT_EQ(list.Add(std::vector<std::uint8_t>(48, 0x11)), 0);  // unreadable: empty slot
  ASSERT_EQ(list.Add(CipherOf(same->Export(0))), 0);
  auto probe = enginetest::SyntheticSample(5, {-20, 25, 25});
  const CBlob* V = enginetest::VerSet(*probe);
  ASSERT_TRUE(V);
  // Only the same-finger slot matches at the driver's default level, so 1 is expected.
  EXPECT_EQ(list.Verify(V, Driver().DefSecLevel), 1);
  EXPECT_FALSE(list.Temps[0].fOk);
  EXPECT_FALSE(list.Temps[1].fOk);
  EXPECT_TRUE(list.Temps[2].fOk);
  const auto best = list.GetBest();
  EXPECT_EQ(best.index, 2);
  EXPECT_LE(best.Score, Driver().DefSecLevel);
}

TEST(engine_templates, CutOrCorruptRealTemplatesNeverLoad) {
  REQUIRE_DRIVER();
  auto patron = enginetest::Enrol(enginetest::FourImpressions(5));
  ASSERT_FALSE(patron->IsEmpty());
  const auto cipher = CipherOf(patron->Export(0));
  // Each prefix of a real cipher text, from empty to one byte short, must leave the slot empty.
  for (std::size_t n = 0; n < cipher.size(); ++n) {
    const std::vector<std::uint8_t> cut(cipher.begin(), cipher.begin() + static_cast<long>(n));
    CTemplate slot;
    slot.Load(cut);
    EXPECT_FALSE(slot.Temp) << "cut at " << n;
  }
  // Random blobs of whole blocks: strict padding leaves few through, and what gets through is
  // no template the matcher accepts.
  auto probe = enginetest::SyntheticSample(5, {-20, 25, 25});
  const CBlob* V = enginetest::VerSet(*probe);
  ASSERT_TRUE(V);
  std::mt19937 rng(11);
  int loaded = 0;
  for (int i = 0; i < 2000; ++i) {
    // Lengths are whole 16-byte blocks from 16 to 6400 bytes, so only the padding and content
    // checks stand between random bytes and a loaded slot.
    std::vector<std::uint8_t> blob(16 * (1 + rng() % 400));
    for (auto& b : blob)
      b = static_cast<std::uint8_t>(rng());
    CTemplate slot;
    slot.Load(blob);
    if (!slot.Temp) continue;
    ++loaded;
    // Any random blob that does load must still fail verification with -1.
    EXPECT_EQ(slot.Verify(V, 1.0, false), -1);
  }
  // 2000 tries with about one in 256 passing gives about 8, well under 30.
  EXPECT_LT(loaded,
            30);  // about one in 256 has a valid padding by chance; a lenient one, about 130
}

}  // namespace
