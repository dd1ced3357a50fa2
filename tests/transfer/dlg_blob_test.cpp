// The large-transfer dialog over a channel whose peer takes what the test lets it take: the
// chunks it sends, where it stops, when it gives the events back, and its ends on a send error
// and when the connection lets it go.

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "blob_messages.h"
#include "dlg_blob.h"
#include "platform/last_error.h"
#include "platform/socket.h"
#include "platform/user_prompt.h"
#include "platform/window.h"
#include "trace_capture.h"

namespace {

constexpr platform::HWND kConnectionWindow = 0x7ABC0000;

// An output queue and a peer that takes `room` bytes until the test gives more.
class FakeChannel : public CBlobChannel {
 public:
  bool IsOpen() const override { return open; }
  platform::HWND EventWindow() const override { return kConnectionWindow; }
  int Queue(std::span<const std::uint8_t> bytes) override {
    calls.push_back("queue " + std::to_string(bytes.size()));
    queued += bytes.size();
    return static_cast<int>(bytes.size());
  }
  std::uint64_t BytesQueued() const override { return queued; }
  std::uint64_t BytesSent() const override { return sent; }
  int SendQueued(std::size_t maxBytes) override {
    asked.push_back(maxBytes);
    if (failWith != 0 || room == 0) {
      platform::SetLastError(failWith != 0 ? failWith : platform::WSAEWOULDBLOCK);
      return platform::SOCKET_ERROR;
    }
    std::size_t n = std::min<std::uint64_t>({maxBytes, queued - sent, room});
    sent += n;
    room -= n;
    return static_cast<int>(n);
  }
  int SelectTransferEvents(platform::HWND hWnd, platform::UINT msg) override {
    calls.push_back("select");
    selectedWnd = hWnd;
    selectedMsg = msg;
    return 0;
  }
  int RestoreEvents() override {
    calls.push_back("restore");
    return 0;
  }

  // The peer takes `n` more bytes: a write event for the dialog.
  void Drain(std::size_t n) {
    room += n;
    platform::PostMessage(selectedWnd, selectedMsg, 0,
                          platform::MakeSelectReply(platform::FD_WRITE, 0));
  }

  bool open = true;
  std::uint64_t queued = 0;
  std::uint64_t sent = 0;
  std::uint64_t room = 0;
  std::uint32_t failWith = 0;
  std::vector<std::size_t> asked;
  std::vector<std::string> calls;
  platform::HWND selectedWnd = 0;
  platform::UINT selectedMsg = 0;
};

class DlgBlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = platform::SetUserPromptHandler([](const platform::UserPrompt&) { return 0; });
  }
  void TearDown() override {
    steps.clear();
    platform::SetUserPromptHandler(previous);
  }
  // Runs `action` once from the dialog's loop as soon as `ready` holds.
  void When(std::function<bool()> ready, std::function<void()> action) {
    auto timer = std::make_unique<QTimer>();
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, [t, ready, action] {
      if (!ready()) return;
      t->stop();
      action();
    });
    t->start(1);
    steps.push_back(std::move(timer));
  }

  FakeChannel channel;
  std::vector<std::unique_ptr<QTimer>> steps;
  platform::UserPromptHandler previous;
};

// Replies queued before the frame leave with it; those queued behind it are left for the
// connection, whose events come back when the dialog goes.
TEST_F(DlgBlobTest, SendsInChunksUpToTheEndOfItsFrameOnly) {
  channel.queued = 100;  // a reply made before the transfer, still waiting
  const std::vector<std::uint8_t> frame(100000, 0x5A);
  channel.room = 30000;
  When([&] { return channel.sent == 30000; },
       [&] {
         channel.Queue(std::vector<std::uint8_t>(50, 1));  // a reply made during the transfer
         channel.Drain(1000000);
       });
  int result;
  {
    CDlgBlob dlg(channel, frame);
    result = dlg.DoModal();
    EXPECT_EQ(channel.calls.back(), "queue 50") << "nothing given back while the dialog lives";
  }
  EXPECT_EQ(result, CDlgBlob::kSent);
  EXPECT_EQ(channel.sent, 100u + frame.size());
  EXPECT_TRUE(std::all_of(channel.asked.begin(), channel.asked.end(),
                          [](std::size_t n) { return n > 0 && n <= CDlgBlob::kChunk; }));
  EXPECT_EQ(channel.calls,
            (std::vector<std::string>{"queue 100000", "select", "queue 50", "restore"}));
  EXPECT_EQ(channel.selectedMsg, WM_BLOBWRITE);
}

TEST_F(DlgBlobTest, SendErrorIsTracedAndTheDialogWaitsForItsTimeOut) {
  TraceCapture trace;
  channel.failWith = platform::WSAECONNRESET;
  const std::vector<std::uint8_t> frame(1000, 1);
  CDlgBlob dlg(channel, frame, CDlgBlob::kChunk, 3, 5);
  EXPECT_EQ(dlg.DoModal(), CDlgBlob::kTimedOut);
  auto lines = trace.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "--> Error en CDlgBlob::OnWrite, erc=10054, m=00000000"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "-->CDlgBlob::OnTimer"), lines.end());
}

// The connection lets the dialog go: it ends cancelled and never calls the channel again.
TEST_F(DlgBlobTest, AbandonedDialogEndsCancelledAndLeavesTheChannelAlone) {
  const std::vector<std::uint8_t> frame(1000, 1);
  std::size_t callsWhenAbandoned = 0;
  int result;
  {
    CDlgBlob dlg(channel, frame);
    When([&] { return channel.calls.size() == 2; },
         [&] {
           callsWhenAbandoned = channel.calls.size() + channel.asked.size();
           dlg.Abandon();
           channel.Drain(1000);
         });
    result = dlg.DoModal();
  }
  EXPECT_EQ(result, CDlgBlob::kCancelled);
  EXPECT_EQ(channel.calls.size() + channel.asked.size(), callsWhenAbandoned);
}

TEST_F(DlgBlobTest, FrameTheQueueRefusesEndsTheDialogAtOnce) {
  channel.open = false;
  const std::vector<std::uint8_t> frame(10, 1);
  CDlgBlob dlg(channel, frame);
  EXPECT_EQ(dlg.DoModal(), CDlgBlob::kCancelled);
  EXPECT_TRUE(channel.calls.empty());
}

}  // namespace
