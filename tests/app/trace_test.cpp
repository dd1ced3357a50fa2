/*
 * Sends log lines to a listening viewer stub and checks what arrives. FindLogViewer looks the
 * viewer up once, LogMsg formats a line and sends it as a record only if a viewer was found, and
 * ForgetLogViewer in TearDown drops it so each test searches afresh.
 */
#include <gtest/gtest.h>

#include "logrecord/log_record.h"
#include "platform/last_error.h"
#include "platform/socket_errors.h"
#include "platform/user_prompt.h"
#include "trace.h"
#include "viewer_stub.h"

namespace {

// Decodes every received block, flagging any with another id or any that fails to decode.
std::vector<std::string> Texts(testsupport::ViewerStub& viewer) {
  std::vector<std::string> texts;
  for (const auto& b : viewer.Blocks()) {
    EXPECT_EQ(b.id, logrecord::kLogRecordId);
    auto r = logrecord::DecodeLogRecord(b.data);
    EXPECT_TRUE(r);
    if (r) texts.push_back(r->text);
  }
  return texts;
}

class TraceTest : public ::testing::Test {
 protected:
  void TearDown() override { ForgetLogViewer(); }
};

TEST_F(TraceTest, WithoutAViewerNothingIsSentAndNothingFails) {
  FindLogViewer(false);
  EXPECT_FALSE(LogViewerFound());
  LogMsg("-->nobody hears %d", 1);
  // The search ran before this viewer existed, so it gets nothing within the short wait.
  testsupport::ViewerStub late;  // a viewer started later receives nothing
  LogMsg("-->still nobody");
  EXPECT_FALSE(late.WaitForBlocks(1, 50));
}

TEST_F(TraceTest, AViewerWithAnotherTitleIsNotTheViewer) {
  testsupport::ViewerStub other("KORVEX3 - detenido");
  ASSERT_TRUE(other.Listening());
  FindLogViewer(false);
  EXPECT_FALSE(LogViewerFound());
}

TEST_F(TraceTest, LinesArriveAsRecordsCutAt255) {
  testsupport::ViewerStub viewer;
  ASSERT_TRUE(viewer.Listening());
  FindLogViewer(false);
  ASSERT_TRUE(LogViewerFound());
  LogMsg("-->Params='%s'", "/NoLogin");
  // A 300-character line arrives cut to 255, and an empty one is the bare 24-byte record.
  LogMsg("%s", std::string(300, 'y').c_str());
  LogMsg("%s", "");
  LogMsg("[CTemplate.Verify] erc=%.08X, %s", 0xABCu, "x");
  ASSERT_TRUE(viewer.WaitForBlocks(4));
  auto texts = Texts(viewer);
  EXPECT_EQ(texts[0], "-->Params='/NoLogin'");
  EXPECT_EQ(texts[1], std::string(255, 'y'));
  EXPECT_EQ(viewer.Blocks()[2].data.size(), 24u);
  EXPECT_EQ(texts[3], "[CTemplate.Verify] erc=00000ABC, x");
}

TEST_F(TraceTest, SystemAndSocketErrorsNameTheCode) {
  testsupport::ViewerStub viewer;
  FindLogViewer(false);
  int beeps = 0;
  // Counts plain beeps (flags 0) raised through the prompt handler; exactly one of the three error
  // calls is expected to beep.
  auto previous = platform::SetUserPromptHandler([&](const platform::UserPrompt& p) {
    beeps += p.kind == platform::UserPrompt::Kind::kBeep && p.flags == 0;
    return 0;
  });
  LogSysError("CreateFile", platform::WSAECONNREFUSED);
  LogSysError("Raro", 0x12345678);
  platform::SetLastError(platform::WSAEWOULDBLOCK);
  SockError("send");
  platform::SetUserPromptHandler(previous);
  ASSERT_TRUE(viewer.WaitForBlocks(3));
  auto texts = Texts(viewer);
  EXPECT_EQ(texts[0],
            "CreateFile [0000274D]: No connection could be made because the target machine "
            "actively refused it.");
  EXPECT_EQ(texts[1], "Raro [12345678]: ???");
  EXPECT_EQ(texts[2], "-->SockError [00002733]: send");
  EXPECT_EQ(beeps, 1);
}

}  // namespace
