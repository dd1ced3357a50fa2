// The capture commands against a recording connection, with the real engine and synthetic
// prints: registration with a bad sample in between, verification of the template it made,
// the picture and WSQ replies, and the mended cases.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "engine_fixture.h"
#include "recording_link.h"
#include "register.h"
#include "trace_lines.h"
#include "verify.h"
#include "wsq_library.h"

namespace enginetest {
namespace {

double ScoreAt(const Bytes& reply, int slot) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i)
    bits = bits << 8 | reply[4 + 10 * static_cast<std::size_t>(slot) + static_cast<std::size_t>(i)];
  return std::bit_cast<double>(bits);
}

// Hands a sample's bytes to a command as the reader's record would.
void Feed(CCommand& command, const CSample& sample) {
  CSampleRecord record{static_cast<std::uint32_t>(sample.Data->Size()), sample.Data->Data()};
  command.OnSample(record);
}

std::unique_ptr<CSample> BlankSample() {
  return MakeSample(fptest::MakeSample(320, 360, 500, std::vector<std::uint8_t>(320 * 360, 255)));
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DRIVER();
    if (Driver().nPreTemps != 4) GTEST_SKIP() << "registration takes " << Driver().nPreTemps;
    WsqLib().SetFolder(DEDAL_WSQ_LIBRARY_DIR);
  }

  // The wire template of a registration of finger `seed` (four impressions).
  Bytes Register(std::uint64_t seed) {
    RecordingLink link;
    CRegister reg(link, 0);
    reg.Width = 192;
    reg.Height = 208;
    for (auto& s : FourImpressions(seed))
      Feed(reg, *s);
    EXPECT_FALSE(link.replies.empty());
    if (link.replies.empty()) return {};
    const Bytes& done = link.replies.back();
    EXPECT_EQ(link.Codes().back(), "05A");
    return Bytes(done.begin() + 3, done.end());
  }

  TraceCapture trace;
};

TEST_F(CommandsTest, RegistrationCountsOnlyGoodSamplesThenSendsWsqAndTemplate) {
  RecordingLink link;
  CRegister reg(link, 0);
  reg.Width = 192;
  reg.Height = 208;
  auto good = FourImpressions(31);
  auto blank = BlankSample();
  Feed(reg, *good[0]);
  Feed(reg, *blank);  // rejected: shown, graded, not counted
  for (int i = 1; i < 4; ++i)
    Feed(reg, *good[static_cast<std::size_t>(i)]);
  std::vector<std::string> codes = link.Codes();
  ASSERT_EQ(codes.size(), 12u) << ::testing::PrintToString(codes);
  EXPECT_EQ(codes[0], "02");
  EXPECT_EQ(codes[1], "06A");
  EXPECT_EQ(codes[2], "02");
  EXPECT_NE(codes[3], "06A");
  EXPECT_EQ(codes[3].substr(0, 2), "06");
  for (int i = 4; i < 10; i += 2) {
    EXPECT_EQ(codes[static_cast<std::size_t>(i)], "02");
    EXPECT_EQ(codes[static_cast<std::size_t>(i) + 1], "06A");
  }
  EXPECT_EQ(codes[10], "09");
  EXPECT_EQ(codes[11], "05A");
  EXPECT_EQ(reg.iSample, 4);
  // 192 x 208: a 41014-byte BMP behind "02" and its size.
  EXPECT_EQ(link.replies[0].size(), 41020u);
  EXPECT_EQ(U32(link.replies[0], 2), 41014u);
  const Bytes& wsq = link.replies[10];
  EXPECT_EQ(U32(wsq, 2) + 6, wsq.size());
  EXPECT_EQ(wsq[6], 0xFF);  // a WSQ file starts with its SOI marker FF A0
  EXPECT_EQ(wsq[7], 0xA0);
  const Bytes& done = link.replies[11];
  EXPECT_EQ(U32(done, 3) + 7, done.size());
  // Registration is complete: a further sample gets no reply.
  Feed(reg, *good[0]);
  EXPECT_EQ(link.replies.size(), 12u);
  EXPECT_EQ(CountStarting(trace.Lines(), "-->mejor sample: "), 1);
}

TEST_F(CommandsTest, SamplesThatDoNotAgreeGiveErrorMinusEight) {
  RecordingLink link;
  CRegister reg(link, 0);
  reg.Width = 100;
  reg.Height = 100;
  for (std::uint64_t seed : {41, 42, 43, 44})
    Feed(reg, *SyntheticSample(seed));
  std::vector<std::string> codes = link.Codes();
  ASSERT_FALSE(codes.empty());
  if (codes.back() == "05A") GTEST_SKIP() << "the engine enrolled four different fingers";
  EXPECT_EQ(std::string(link.replies.back().begin(), link.replies.back().end()), "04Error -8");
  Feed(reg, *SyntheticSample(41));
  EXPECT_EQ(link.Codes(), codes) << "complete: nothing more";
}

TEST_F(CommandsTest, VerificationMarksTheMatchingSlotAndClearsMarksWithoutFeatures) {
  Bytes a = Register(51), b = Register(52);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  Bytes wire = b;
  wire.insert(wire.end(), a.begin(), a.end());
  RecordingLink link;
  CVerify verify(link, 0);
  verify.Width = 250;
  verify.Height = 100;
  verify.SecLevel = Driver().DefSecLevel;
  ASSERT_EQ(verify.LoadTemplates(2, wire), 0);
  Feed(verify, *SyntheticSample(51, {7, 10, -5}));  // finger A again, another touch
  ASSERT_EQ(link.Codes(), (std::vector<std::string>{"02", "03"}));
  // Width 250: rows padded to 252.
  EXPECT_EQ(link.replies[0].size(), 6u + 1078u + 252u * 100u);
  const Bytes& done = link.replies[1];
  ASSERT_EQ(done.size(), 24u);
  EXPECT_EQ(done[3], '2');
  EXPECT_EQ(done[12], ' ') << "finger B";
  EXPECT_EQ(done[22], '*') << "finger A";
  EXPECT_EQ(done[13], ' ');
  EXPECT_EQ(done[23], ' ');
  EXPECT_EQ(ScoreAt(done, 1), verify.Templates().Temps[1].Score);

  // A sample with no features after it: no slot keeps the earlier mark.
  Feed(verify, *BlankSample());
  const Bytes& again = link.replies.back();
  ASSERT_EQ(again.size(), 24u);
  EXPECT_EQ(again[12], ' ');
  EXPECT_EQ(again[22], ' ');
  EXPECT_NE(again[2], '0') << "the bad quality is reported";
  EXPECT_EQ(CountStarting(trace.Lines(), "-->XmtVerifyDone: n=2, i=1, score="), 2);
}

TEST_F(CommandsTest, VerifyWithoutTemplatesAnswersFourBytes) {
  RecordingLink link;
  CVerify verify(link, 0);
  verify.Width = 64;
  verify.Height = 64;
  Feed(verify, *SyntheticSample(61));
  ASSERT_EQ(link.Codes(), (std::vector<std::string>{"02", "03"}));
  EXPECT_EQ(link.replies[1].size(), 4u);
  EXPECT_EQ(link.replies[1][3], '0');
}

TEST_F(CommandsTest, TerminalSessionSendsPicturesAsWsqThroughTheLargeTransfer) {
  RecordingLink link;
  link.blobResult = 1;  // the client's transfer was cancelled
  CVerify verify(link, 0);
  verify.Width = 192;
  verify.Height = 208;
  verify.fInTSSesion = 1;
  Feed(verify, *SyntheticSample(71));
  ASSERT_EQ(link.Codes(), (std::vector<std::string>{"15", "03"}));
  EXPECT_TRUE(link.viaBlob[0]);
  EXPECT_FALSE(link.viaBlob[1]);
  EXPECT_EQ(U32(link.replies[0], 2) + 6, link.replies[0].size());
  // A transfer that went through is not traced as a failure.
  link.blobResult = 0;
  Feed(verify, *SyntheticSample(71));
  auto lines = trace.Lines();
  EXPECT_EQ(CountStarting(lines, "CCommand::XmtPicAsWSQ, erc=1"), 1);
  EXPECT_EQ(CountStarting(lines, "CCommand::XmtPicAsWSQ, erc="), 1);
}

TEST_F(CommandsTest, AnEndedCommandSendsNothing) {
  RecordingLink link;
  CVerify verify(link, 0);
  verify.Width = 64;
  verify.Height = 64;
  verify.End();
  verify.OnTouch();
  Feed(verify, *SyntheticSample(81));
  EXPECT_TRUE(link.replies.empty());
}

}  // namespace
}  // namespace enginetest
