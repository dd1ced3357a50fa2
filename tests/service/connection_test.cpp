// Connections over real loopback sockets: framing in both directions, the receive buffer, the
// output queue, the allow-list and the connection's end.

#include <sys/socket.h>

#include "service_fixture.h"

namespace servicetest {
namespace {

using dedalctl::Frame;

const std::string kShortVerify = "03";  // refused: "04Error -101"
const std::string kBadCount = "03" +
                              std::string(
                                  "00000100"
                                  "00000200") +
                              std::string(8, '\0') + "X" +
                              std::string(1, '\0');  // refused: "04Error -102"
const Bytes kReplyShort = Text("04Error -101");
const Bytes kReplyBadCount = Text("04Error -102");

class ConnectionTest : public ServiceTest {};

TEST_F(ConnectionTest, HeaderInTwoReadsIsDispatchedOnlyWhenWhole) {
  auto c = Connect();
  Bytes f = Frame(kShortVerify);
  Send(c, Bytes(f.begin(), f.begin() + 5));
  EXPECT_TRUE(RepliesWithin(c, 100).empty());
  Send(c, Bytes(f.begin() + 5, f.end() - 1));  // header whole, payload one byte short
  EXPECT_TRUE(RepliesWithin(c, 100).empty());
  EXPECT_EQ(CountLines("-->DedalSvc: DoCommand, n=2, k=3"), 0);
  Send(c, Bytes(f.end() - 1, f.end()));
  EXPECT_EQ(Replies(c, 1), std::vector<Bytes>{kReplyShort});
}

TEST_F(ConnectionTest, FeedingOneByteAtATimeGivesTheSameRepliesAsOneRead) {
  auto c = Connect();
  Bytes stream = Frame(kShortVerify);
  Bytes second = Frame(kBadCount);
  stream.insert(stream.end(), second.begin(), second.end());
  for (std::uint8_t b : stream) {
    Send(c, Bytes{b});
    Pump(1);
  }
  EXPECT_EQ(Replies(c, 2), (std::vector<Bytes>{kReplyShort, kReplyBadCount}));
}

TEST_F(ConnectionTest, TwoFramesInOneReadAreBothDispatchedInOrder) {
  auto c = Connect();
  Bytes both = Frame(kBadCount);
  Bytes second = Frame(kShortVerify);
  both.insert(both.end(), second.begin(), second.end());
  Send(c, both);
  EXPECT_EQ(Replies(c, 2), (std::vector<Bytes>{kReplyBadCount, kReplyShort}));
}

// A length field that reads as zero is consumed, and the frame behind it is served at once.
TEST_F(ConnectionTest, ZeroLengthFieldsAreSkippedAndTheFramesBehindThemServed) {
  for (const char* field : {"00000000", "abcdefgh", "        ", "+0000000"}) {
    SCOPED_TRACE(field);
    auto c = Connect();
    Bytes stream(field, field + 8);
    stream.insert(stream.end(), 4, 0xCC);
    Bytes next = Frame(kShortVerify);
    stream.insert(stream.end(), next.begin(), next.end());
    Send(c, stream);
    EXPECT_EQ(Replies(c, 1), std::vector<Bytes>{kReplyShort});
  }
}

TEST_F(ConnectionTest, LengthFieldStopsAtItsEightBytesAndAcceptsBlanksAndSign) {
  auto c = Connect();
  // "      +2" then reserved bytes that are digits: the length is 2, not 21234.
  Bytes stream = Text("      +21234");
  stream.push_back('0');
  stream.push_back('3');
  Send(c, stream);
  EXPECT_EQ(Replies(c, 1), std::vector<Bytes>{kReplyShort});
}

TEST_F(ConnectionTest, PayloadLargerThanTheInitialBufferIsDispatchedWhole) {
  auto c = Connect();
  // A verify request whose first template is 400000 bytes and whose second is cut short: only
  // the whole payload shows that the second is short.
  std::string req = "03" +
                    std::string(
                        "00000100"
                        "00000200") +
                    std::string(8, '\0') + "2" + std::string(1, '\0');
  std::uint32_t big = 400000;
  for (int i = 0; i < 4; ++i)
    req.push_back(static_cast<char>(big >> (8 * i)));
  req += std::string(big, 'T');
  req += std::string("\x05\x00\x00\x00", 4) + "abc";
  Send(c, Frame(req));
  EXPECT_EQ(Replies(c, 1), std::vector<Bytes>{Text("04Error -103")});
  EXPECT_TRUE(HasLineStarting("-------->CSockSensor::Rcv resize: MaxRcv old=276492, new="));
  EXPECT_EQ(CountLines("-->DedalSvc: DoCommand, n=" + std::to_string(req.size()) + ", k=3"), 1);
  ASSERT_NE(Server(), nullptr);
  EXPECT_GE(Server()->Sock().MaxRcv(), req.size() + 12);
}

TEST_F(ConnectionTest, ClientClosingMidFrameEndsTheConnectionWithoutDispatch) {
  auto c = Connect();
  Bytes f = Frame(kShortVerify);
  Send(c, Bytes(f.begin(), f.begin() + 13));
  EXPECT_TRUE(PumpUntil([&] { return Server() && Server()->Sock().Buffered() == 13; }));
  c = dedalctl::Connection();  // closes
  EXPECT_TRUE(PumpUntil([&] { return platform::ChildWindows(main).empty(); }));
  EXPECT_EQ(CountLines("-->DedalSvc: DoCommand, n=2, k=3"), 0);
  EXPECT_TRUE(HasLineStarting("-->CServer:destructor. this="));
}

TEST_F(ConnectionTest, EverySentFrameHasCCReservedBytesAndATwoByteReplyIsFourteenBytes) {
  auto c = Connect();
  ASSERT_NE(Server(), nullptr);
  EXPECT_EQ(Server()->Sock().XmtAck(11), 14);
  Bytes raw;
  ASSERT_TRUE(PumpUntil([&] {
    std::uint8_t buf[64];
    ssize_t n = ::recv(c.Fd(), buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) raw.insert(raw.end(), buf, buf + n);
    return raw.size() >= 14;
  }));
  Bytes want = Text("00000002");
  want.insert(want.end(), 4, 0xCC);
  want.push_back('1');
  want.push_back('1');
  EXPECT_EQ(raw, want);
  // Replies of other sizes, text and binary.
  Server()->Sock().XmtFrame(std::string(1000, 'z'));
  Send(c, Frame(kShortVerify));
  auto got = Replies(c, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), 1000u);
  EXPECT_TRUE(c.Reader().ReservedAlwaysCC());
}

TEST_F(ConnectionTest, NegativeOrOversizedLengthClosesTheConnection) {
  settings.MaxFrame = 1000;
  Start();
  struct Row {
    std::string field;
    bool closes;
  };
  for (const Row& row : {Row{"-0000001", true}, Row{"00001001", true}, Row{"00001000", false}}) {
    SCOPED_TRACE(row.field);
    auto c = Connect();
    Bytes stream = Text(row.field);
    stream.insert(stream.end(), 4, 0xCC);
    Send(c, stream);
    EXPECT_EQ(WaitClosedByService(c, row.closes ? 3000 : 200), row.closes);
  }
  EXPECT_TRUE(HasLineStarting("[CSockSensor.Abort] longitud de trama -1 rechazada"));
  EXPECT_TRUE(HasLineStarting("[CSockSensor.Abort] longitud de trama 1001 rechazada"));
}

TEST_F(ConnectionTest, HalfClosedClientStillGetsTheRepliesToWhatItSent) {
  auto c = Connect();
  Bytes both = Frame(kShortVerify);
  Bytes second = Frame(kBadCount);
  both.insert(both.end(), second.begin(), second.end());
  Send(c, both);
  c.ShutdownSend();
  EXPECT_EQ(Replies(c, 2), (std::vector<Bytes>{kReplyShort, kReplyBadCount}));
  EXPECT_TRUE(WaitClosedByService(c));
  EXPECT_TRUE(PumpUntil([&] { return platform::ChildWindows(main).empty(); }));
}

// A client that stops reading does not stop the service: replies wait in the connection's
// queue and leave in order once the client reads again.
TEST_F(ConnectionTest, ReplyToAClientThatDoesNotReadIsQueuedNotSpun) {
  auto c = Connect();

  //::setsockopt(c.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_NE(Server(), nullptr);
  auto other = Connect();
  constexpr int kReplies = 24;
  for (int i = 0; i < kReplies; ++i) {
    std::string payload(256 * 1024, static_cast<char>('a' + i));
    ASSERT_EQ(Server(0)->Sock().XmtFrame(payload), static_cast<int>(payload.size() + 12));
  }
  EXPECT_GT(Server(0)->Sock().PendingOutput(), 0u);
  // Meanwhile another connection is served.
  Send(other, Frame(kShortVerify));
  EXPECT_EQ(Replies(other, 1), std::vector<Bytes>{kReplyShort});
  auto got = Replies(c, kReplies, 10000);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kReplies));
  for (int i = 0; i < kReplies; ++i)
    EXPECT_EQ(got[static_cast<std::size_t>(i)],
              Bytes(256 * 1024, static_cast<std::uint8_t>('a' + i)));
  EXPECT_EQ(Server(0)->Sock().PendingOutput(), 0u);
}

// Held output is queued, not sent; released, it leaves in order ahead of what follows.
TEST_F(ConnectionTest, HeldRepliesWaitAndLeaveInOrderWhenReleased) {
  auto c = Connect();
  ASSERT_NE(Server(), nullptr);
  service::CSockSensor& sock = Server()->Sock();
  sock.HoldOutput();
  EXPECT_EQ(sock.XmtFrame(std::string("11")), 14);
  EXPECT_EQ(sock.XmtFrame(std::string("12")), 14);
  EXPECT_EQ(sock.PendingOutput(), 28u);
  EXPECT_TRUE(RepliesWithin(c, 50).empty());
  sock.ReleaseOutput();
  EXPECT_EQ(sock.PendingOutput(), 0u);
  EXPECT_EQ(sock.XmtFrame(std::string("13")), 14);
  EXPECT_EQ(Replies(c, 3), (std::vector<Bytes>{Text("11"), Text("12"), Text("13")}));
}

// The end of the client's stream waits for the replies still queued for it.
TEST_F(ConnectionTest, HalfClosedClientGetsQueuedRepliesBeforeTheEnd) {
  auto c = Connect();
  ASSERT_NE(Server(), nullptr);
  constexpr int kReplies = 24;
  for (int i = 0; i < kReplies; ++i)
    Server()->Sock().XmtFrame(std::string(256 * 1024, static_cast<char>('A' + i)));
  ASSERT_GT(Server()->Sock().PendingOutput(), 0u);
  c.ShutdownSend();
  Pump(50);  // the end of stream is seen while replies are still queued
  auto got = Replies(c, kReplies, 10000);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kReplies));
  EXPECT_EQ(got.back(), Bytes(256 * 1024, 'A' + kReplies - 1));
  EXPECT_TRUE(WaitClosedByService(c));
}

TEST_F(ConnectionTest, ConnectionWhoseUnsentOutputPassesTheCapIsClosed) {
  settings.MaxPendingOutput = 1024 * 1024;
  Start();
  auto c = Connect();

  //::setsockopt(c.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_NE(Server(), nullptr);
  int result = 0;
  for (int i = 0; i < 64 && result >= 0; ++i)
    result = Server()->Sock().XmtFrame(std::string(256 * 1024, 'q'));
  EXPECT_LT(result, 0);
  EXPECT_TRUE(PumpUntil([&] { return platform::ChildWindows(main).empty(); }));
  EXPECT_TRUE(WaitClosedByService(c));
  EXPECT_TRUE(HasLineStarting("[CSockSensor.Abort] salida pendiente sobre el tope"));
}

TEST_F(ConnectionTest, PeerNotOnTheAllowListIsClosedAtOnce) {
  settings.AllowPeers = service::PeerAllowList::Parse("10.0.0.0/8 192.168.1.7");
  Start();
  auto c = Connect(false);
  EXPECT_TRUE(WaitClosedByService(c));
  EXPECT_TRUE(platform::ChildWindows(main).empty());
  EXPECT_TRUE(HasLineStarting("-->CMainSock::Accept: 127.0.0.1:"));
}

TEST_F(ConnectionTest, SocketIsClosedWhenItsWindowCannotBeMade) {
  // A connection accepted by hand and given a parent that is no window.
  platform::AsyncSocket listener;
  ASSERT_TRUE(listener.Create());
  ASSERT_EQ(listener.Bind({0x7F000001, 0}), 0);
  ASSERT_EQ(listener.Listen(1), 0);
  dedalctl::Connection c;
  ASSERT_TRUE(
      c.Connect("127.0.0.1", listener.LocalEndpoint()->port, std::chrono::milliseconds(2000)));
  c.SetNonBlocking();
  platform::AsyncSocket accepted;
  ASSERT_TRUE(PumpUntil([&] {
    accepted = listener.Accept();
    return accepted.Valid();
  }));
  EXPECT_EQ(service::CServer::Create(0x7FFFFFF0, std::move(accepted), {1000, 1000}), 0u);
  EXPECT_TRUE(WaitClosedByService(c));
  EXPECT_TRUE(HasLineStarting("-->CServer: no se pudo crear la ventana"));
}

}  // namespace
}  // namespace servicetest
