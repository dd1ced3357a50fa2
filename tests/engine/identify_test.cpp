// Identification in a class: the gallery search on one and two threads gives what a walk over
// the records one at a time with CTemplate.Verify gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gallery_search.h"
#include "identification.h"
#include "identify_fixture.h"

namespace enginetest {
namespace {

// What the one-at-a-time walk expects, compared field by field with what Identify returns.
struct Walked {
  int index = -1;  // record index, -1 when none matched
  // Template objects verified up to and including the match; empty templates count.
  int nVerify = 0;
  // The matching record's score; stays 0 when nothing matched.
  double score = 0.0;
};

// The walk one record at a time: records without template object skipped, the others counted
// and verified in load order until the first match.
Walked WalkOneByOne(const std::string& letters, const CBlob* probe, double level) {
  Walked w;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    auto t = TemplateFor(letters[i]);
    if (!t) continue;
    ++w.nVerify;
    // A match needs both a non-negative result and fOk, and the walk stops at the first one in
    // load order.
    if (t->Verify(probe, level, false) >= 0 && t->fOk) {
      w.index = static_cast<int>(i);
      w.score = t->Score;
      return w;
    }
  }
  return w;
}

// Finds a record's index by address in Huellas; null or a pointer from another class gives -1.
int IndexOf(const CClase& clase, const CHuella* h) {
  for (std::size_t i = 0; i < clase.Huellas.size(); ++i)
    if (&clase.Huellas[i] == h) return static_cast<int>(i);
  return -1;
}

std::string Repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

// Skips every test of the fixture when the driver did not start or any of the three fingers did
// not enrol, since the records would then not mean what their letters say.
class IdentifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DRIVER();
    for (std::uint64_t seed : {kFingerA, kFingerB, kFingerC})
      if (EnrolledCipher(seed).empty()) GTEST_SKIP() << "finger " << seed << " did not enrol";
  }
};

TEST_F(IdentifyTest, GallerySearchGivesTheFirstMatchOfTheWalkOneByOne) {
  struct Row {
    const char* name;
    std::string letters;
  };
  // Rows are sized from kPiece so their matches fall in the piece each row names.
  const int piece = CGallerySearch::kPiece;
  // Each row's letters become records in order. For example "-B--A-" gives two verifications (B,
  // then A) and a match at index 4.
  const std::vector<Row> rows = {
      {"match first", "ABC"},
      {"match in the middle", "BAC"},
      {"match last", "BCA"},
      {"no match", "BCBC"},
      {"records without template are not counted", "-B--A-"},
      {"empty templates are counted and never match", "eBeeAe"},
      {"same finger twice: the earlier", "BAA"},
      {"only records without template", "---"},
      {"empty class", ""},
      {"a later piece", Repeat('B', 2 * piece + 17) + "A" + Repeat('B', 40)},
      {"first piece matches while a later one does too", "BB-A" + Repeat('B', 2 * piece) + "A"},
      {"matches in two later pieces", Repeat('B', piece + 3) + "A" + Repeat('B', piece) + "AB"},
      {"no match over several pieces", Repeat('B', 2 * piece) + Repeat('-', 20) + "eC"},
      {"a later gallery", Repeat('B', CClassGallery::kGallerySize + 3) + "eA"},
  };
  auto probe = ProbeA();
  const CBlob* V = VerSet(*probe);
  ASSERT_NE(V, nullptr);
  // 2.0 lies outside the levels the matcher takes: nothing matches either way.
  for (double level : {Driver().DefSecLevel, 1e-2, 2.0}) {
    for (const Row& row : rows) {
      const Walked walked = WalkOneByOne(row.letters, V, level);
      // A fresh class for each row, because LoadRecords only appends.
      CClase clase("clase");
      LoadRecords(clase, row.letters);
      // The same class is searched with one and with two threads, and both must agree with the
      // walk.
      for (int threads : {1, 2}) {
        SCOPED_TRACE(std::string(row.name) + ", level " + std::to_string(level) + ", threads " +
                     std::to_string(threads));
        CGallerySearch search(threads);
        ASSERT_EQ(search.Threads(), threads);
        const Identification found = Identify(clase, search, V, level);
        EXPECT_EQ(IndexOf(clase, found.Huella), walked.index);
        EXPECT_EQ(found.nVerify, walked.nVerify);
        // Scores are compared exactly: the search must report the very score the walk's Verify
        // gave.
        EXPECT_EQ(found.Score, walked.score);
        if (found.Huella) {
          EXPECT_TRUE(found.Huella->Template->fOk);
        }
      }
    }
  }
}

// With a null probe, each record holding a template object is still counted and none matches:
// "A-eB" gives 3.
TEST_F(IdentifyTest, WithoutProbeEveryRecordWithTemplateCountsAndNoneMatches) {
  CClase clase("clase");
  LoadRecords(clase, "A-eB");
  CGallerySearch search;
  const Identification found = Identify(clase, search, nullptr, Driver().DefSecLevel);
  EXPECT_EQ(found.Huella, nullptr);
  EXPECT_EQ(found.nVerify, 3);
}

// Loading moves a template into the gallery. Record 0 ('A') gets gallery position 0 and its own
// Temp becomes null. The empty 'e' keeps its object but gets position -1, and '-' has no object.
// Compared counts the two records with an object.
TEST_F(IdentifyTest, TheGalleryHoldsTheTemplatesSoTheRecordsDoNot) {
  CClase clase("clase");
  LoadRecords(clase, "Ae-");
  EXPECT_EQ(clase.Gallery().Size(), 1);
  EXPECT_EQ(clase.Huellas[0].GalleryPos, 0);
  EXPECT_EQ(clase.Huellas[0].Template->Temp, nullptr);
  EXPECT_EQ(clase.Huellas[1].GalleryPos, -1);
  ASSERT_NE(clase.Huellas[1].Template, nullptr);
  EXPECT_EQ(clase.Huellas[2].Template, nullptr);
  EXPECT_EQ(clase.Compared(), 2);
}

// Looking up an existing rut returns the same record, also when another rut was looked up in
// between; only two persons are made.
TEST(ClasePersonsTest, APersonIsFoundByItsRutWhicheverWasFoundLast) {
  CClase clase("c");
  CRutInfo& a = clase.FindOrAddPerson("0012345678-5");
  CRutInfo& b = clase.FindOrAddPerson("0000000006-K");
  EXPECT_EQ(&clase.FindOrAddPerson("0012345678-5"), &a);
  EXPECT_EQ(&clase.FindOrAddPerson("0012345678-5"), &a);
  EXPECT_EQ(&clase.FindOrAddPerson("0000000006-K"), &b);
  EXPECT_EQ(clase.Personas.size(), 2u);
}

// Blobs are kept inside the object up to 15 bytes and on the heap beyond: both give back the
// bytes and the wire form, also after a move.
TEST(OwnedBlobTest, KeepsTheBytesAndTheirWireFormInsideOrOnTheHeap) {
  const COwnedBlob none;
  EXPECT_TRUE(none.Bytes().empty());
  // An empty blob's wire form is just a zero 4-byte length.
  EXPECT_EQ(std::vector<std::uint8_t>(none.Wire().begin(), none.Wire().end()),
            std::vector<std::uint8_t>(4, 0));
  // Sizes 15 and 16 lie on either side of the 15-byte inside limit; 0 and 300 are the extremes.
  for (std::size_t n : {0u, 1u, 15u, 16u, 300u}) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
      bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // The length is a 4-byte little-endian prefix: n = 300 gives 0x2C, 0x01, 0, 0.
    std::vector<std::uint8_t> wire = {static_cast<std::uint8_t>(n),
                                      static_cast<std::uint8_t>(n >> 8), 0, 0};
    wire.insert(wire.end(), bytes.begin(), bytes.end());
    // Moving the blob tests that both storage kinds keep their bytes after a move.
    COwnedBlob moved(bytes);
    const COwnedBlob blob = std::move(moved);
    EXPECT_EQ(std::vector<std::uint8_t>(blob.Bytes().begin(), blob.Bytes().end()), bytes);
    EXPECT_EQ(std::vector<std::uint8_t>(blob.Wire().begin(), blob.Wire().end()), wire);
    // The zero byte after the bytes is kept.
    EXPECT_EQ(blob.Wire().data()[wire.size()], 0);
  }
}

}  // namespace
}  // namespace enginetest
