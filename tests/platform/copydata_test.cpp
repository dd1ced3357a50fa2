#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <thread>

#include "platform/copydata.h"

namespace platform {
namespace {

std::string TestClass() {
  return "TEST-COPYDATA-" + std::to_string(::getpid());
}

// Accepts every connection that arrives within `ms` (announcing the title to each), beside the
// test thread, which meanwhile waits inside Find for the announcement.
class Acceptor {
 public:
  Acceptor(CopyDataListener& viewer, int ms)
      : thread_([&viewer, ms, this] {
          auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
          while (std::chrono::steady_clock::now() < end) {
            pollfd p{viewer.ListenFd(), POLLIN, 0};
            if (::poll(&p, 1, 20) == 1) {
              int fd = viewer.Accept();
              if (fd >= 0) fds_.push_back(fd);
            }
          }
        }) {}
  // Waits for the thread; the last connection accepted.
  int Last() {
    if (thread_.joinable()) thread_.join();
    return fds_.empty() ? -1 : fds_.back();
  }
  ~Acceptor() {
    Last();
    for (int fd : fds_)
      ::close(fd);
  }

 private:
  std::vector<int> fds_;
  std::thread thread_;
};

TEST(CopyData, FoundOnlyWithTheRightTitleAndDeliversBlocks) {
  CopyDataTarget target;
  EXPECT_FALSE(target.Find(TestClass(), "title", 50)) << "nobody listens";
  CopyDataListener viewer;
  std::string error;
  ASSERT_TRUE(viewer.Listen(TestClass(), "title", &error)) << error;
  CopyDataListener second;
  EXPECT_FALSE(second.Listen(TestClass(), "title", &error)) << "one receiver per class";

  {
    Acceptor acceptor(viewer, 300);
    CopyDataTarget wrong;
    EXPECT_FALSE(wrong.Find(TestClass(), "other title", 1000));
  }
  Acceptor acceptor(viewer, 300);
  ASSERT_TRUE(target.Find(TestClass(), "title", 1000));
  int conn = acceptor.Last();
  ASSERT_GE(conn, 0);
  const std::uint8_t block[] = {0, 1, 2, 0xFF};
  ASSERT_TRUE(target.Send(0x00CC10FF, block));
  auto got = CopyDataListener::Receive(conn);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, 0x00CC10FFu);
  EXPECT_EQ(got->data, std::vector<std::uint8_t>(block, block + 4));
}

TEST(CopyData, AReceiverThatStopsTakingBlocksCostsOneWaitThenNone) {
  CopyDataListener viewer;
  ASSERT_TRUE(viewer.Listen(TestClass(), "t", nullptr));
  CopyDataTarget target;
  Acceptor acceptor(viewer, 300);
  ASSERT_TRUE(target.Find(TestClass(), "t", 1000));
  int conn = acceptor.Last();
  target.SetSendLimit(50);
  std::vector<std::uint8_t> block(279, 'x');
  int delivered = 0;
  while (delivered < 100000 && target.Send(1, block))
    ++delivered;  // fill the socket
  EXPECT_LT(delivered, 100000);
  // Stalled: the next sends give up at once instead of waiting the limit each time.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i)
    EXPECT_FALSE(target.Send(1, block));
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_LT(spent, std::chrono::milliseconds(50 * 10));
  // Once the receiver drains, blocks flow again.
  while (::recv(conn, block.data(), block.size(), MSG_DONTWAIT) > 0) {
  }
  std::vector<std::uint8_t> small(4, 'y');
  EXPECT_TRUE(target.Send(1, small));
  ::shutdown(conn, SHUT_RDWR);
  EXPECT_FALSE(target.Send(1, small)) << "receiver gone: dropped, no signal, no crash";
}

}  // namespace
}  // namespace platform
