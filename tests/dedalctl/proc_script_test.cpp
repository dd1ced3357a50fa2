// The processing script of dedalctl: steps and their refusals, the request bytes each step
// sends, identifiers learnt while running, and the processing replies read for people.

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "proc_replies.h"
#include "proc_script.h"

namespace {

using dedalctl::Bytes;
using dedalctl::ProcIds;

// Parses a script that must hold exactly one step and builds its request against the learnt ids.
// Any parse or build failure is recorded as a test failure. In that case, or when the script holds
// more than one step, the result is empty bytes.
Bytes Request(const std::string& script, const ProcIds& ids = {}) {
  std::string error;
  auto steps = dedalctl::ParseProcScript(script, error);
  EXPECT_TRUE(steps) << error;
  if (!steps || steps->size() != 1) return {};
  auto bytes = dedalctl::BuildProcRequest(steps->front(), ids, error);
  EXPECT_TRUE(bytes) << error;
  return bytes ? *bytes : Bytes{};
}

// Appends v lowest byte first, so 192 becomes C0 00 00 00. It returns b so calls can nest, and the
// innermost call appends first.
Bytes& U32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
// Appends the double's bit pattern as eight bytes, lowest first.
Bytes& F64(Bytes& b, double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  for (int i = 0; i < 8; ++i)
    b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return b;
}

// Four steps remain: the empty step between ";;" is dropped and so is the text after "#". The bad
// scripts cover an unknown word, a missing argument, a missing argument for verify, an extra
// argument, no text and a comment only. Each must refuse the whole script.
TEST(ProcScript, StepsSplitOnSemicolonsAndLinesAndAreCheckedBeforeAnythingRuns) {
  std::string error;
  auto steps =
      dedalctl::ParseProcScript("open; subscribe # a comment\n wait;;getbmp 192 208\n", error);
  ASSERT_TRUE(steps) << error;
  ASSERT_EQ(steps->size(), 4u);
  EXPECT_EQ((*steps)[3].Text, "getbmp 192 208");
  // The third step, "wait", has no sub code and reports -1.
  EXPECT_EQ(dedalctl::ProcStepSub((*steps)[2]), -1);
  for (const char* bad : {"open; frobnicate", "getbmp 192", "verify", "close now", "", "# only"})
    EXPECT_FALSE(dedalctl::ParseProcScript(bad, error)) << bad;
}

TEST(ProcScript, RequestBytesOfTheSteps) {
  // Every request starts with '1', '7', the sub code, then a byte that is 0 unless the step sets
  // it, as getpatron's 0x11 does below.
  EXPECT_EQ(Request("open"), (Bytes{'1', '7', 1, 0}));
  Bytes bmp = {'1', '7', 6, 0};
  EXPECT_EQ(Request("getbmp 192 208"), U32(U32(bmp, 192), 208));
  Bytes verify = {'1', '7', 13, 0};
  EXPECT_EQ(Request("verify 0.5"), F64(verify, 0.5));
  // Traced from the expected bytes, the first list answers s1 to s3 (100, 200, 300) and the second
  // answers p1 (7).
  ProcIds ids{{100, 200, 300}, {7}};
  Bytes list = {'1', '7', 16, 0};
  // versamples sends the score, then p1 as 7, then 3 for the items that follow. The items are s3
  // as 300, the literal 99 as given, and s1 as 100.
  U32(U32(F64(list, 1e-5), 7), 3);
  U32(U32(U32(list, 300), 99), 100);
  EXPECT_EQ(Request("versamples 1e-05 p1 s3 99 s1", ids), list);
  Bytes byIds = {'1', '7', 11, 0x11};
  U32(U32(U32(U32(byIds, 200), 200), 200), 200);
  EXPECT_EQ(Request("getpatron 0x11 s2 s2 s2 s2", ids), byIds);
  // sub sends the given sub code and the hex text decoded to raw bytes, here 0x0A 0x0B, after the
  // header.
  EXPECT_EQ(Request("sub 42 0a0b"), (Bytes{'1', '7', 42, 0, 0x0A, 0x0B}));

  std::string error;
  auto steps = dedalctl::ParseProcScript("versamples 0 p2 s1", error);
  ASSERT_TRUE(steps);
  // Only one p id has been learnt, so p2 fails at build time even though the script parsed, and
  // the error text names it.
  EXPECT_FALSE(dedalctl::BuildProcRequest(steps->front(), ids, error)) << "no p2 yet";
  EXPECT_NE(error.find("p2"), std::string::npos);
}

TEST(ProcReplies, EachRecordReadForPeople) {
  struct Row {
    int sub;
    Bytes reply;
    const char* text;
  };
  // Status word 0 sits at offset 4 and the value 42 as a 32-bit word at offset 8. In err18, status
  // 1 is followed by the length 2 at offset 12 and then "no" with a closing 0 byte.
  Bytes ok18 = {'1', '8', 0, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes err18 = {'1', '8', 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'n', 'o', 0};
  Bytes verify = {'0', '0', 0, 0, 4, 0, 0, 0};
  verify.resize(21, 0);
  // Its 35 bytes are a 17-byte head, a flag byte of 1 and the score 0.5 for entry one, nine zero
  // bytes for entry two (shown as "-"), and a closing 0.
  Bytes list = {'0', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 18, 0, 0, 0, 1};
  F64(list, 0.5);
  list.resize(list.size() + 9, 0);
  list.push_back(0);
  Bytes noPicture = {'0', '2'};
  noPicture.resize(20, 0);
  Bytes conversion = {'1', '9', 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'N', 'o', 0, 0};
  // Dropping err18's closing 0 leaves 18 bytes, which must read as malformed rather than as a text
  // that runs to the end.
  Bytes cut = err18;
  cut.pop_back();
  for (const Row& row : {
           Row{9, ok18, "18 ok, value 42"},
           Row{9, err18, "18 error: 'no'"},
           Row{13, verify, "00 verify: status 4 (no pattern matches), score 0, info '' (21 bytes)"},
           Row{16, list, "00 list: 2 entries: #1 match 1 score 0.5, #2 - (35 bytes)"},
           Row{6, noPicture, "02 no picture (20 bytes)"},
           Row{0, conversion, "19 conversion: status 1, 'No' (16 bytes)"},
           Row{4, Bytes{'0', '0'}, "00 ok"},
           Row{9, cut, "18 malformed (18 bytes)"},
       }) {
    // rfind with position 0 only matches at the start, so the description must begin with the
    // expected text; anything after it is not checked.
    EXPECT_EQ(dedalctl::DescribeProcReply(row.sub, row.reply).rfind(row.text, 0), 0u)
        << dedalctl::DescribeProcReply(row.sub, row.reply);
  }
}

}  // namespace
