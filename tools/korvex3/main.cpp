// KORVEX3, the log viewer: listens where the program looks for it and prints each trace record
// with its local time as it arrives.
//
//   korvex3 [--count N] [--hex]
//     --count N  end after N records (for scripts and tests)
//     --hex      also print each record's bytes

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "logrecord/log_record.h"
#include "platform/copydata.h"
#include "platform/cp1252.h"

namespace {

constexpr const char* kClass = "KORVEX3-Main";
constexpr const char* kTitle = "KORVEX3 - capturando ...";
// Once this many senders are open, no new connection is accepted until one closes.
constexpr std::size_t kMaxSenders = 64;

// Only the signal handler writes this; being volatile sig_atomic_t makes its write and the loop's
// read well defined.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) {
  stopRequested = 1;
}

void PrintRecord(const platform::CopyDataListener::Block& block, bool hex) {
  auto record = logrecord::DecodeLogRecord(block.data);
  // Blocks with another id, or that fail to decode, are still reported by id and size.
  if (block.id != logrecord::kLogRecordId || !record) {
    std::printf("(a block that is not a trace record: id=%08X, %zu bytes)\n", block.id,
                block.data.size());
    return;
  }
  std::time_t when = record->time;
  std::tm local{};
  // The record time is taken as a time_t and shown in the local time zone.
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::printf("%s  %s\n", stamp, platform::Cp1252ToUtf8(record->text).c_str());
  if (hex) {
    for (std::size_t i = 0; i < block.data.size(); ++i) {
      // Prints 24 bytes per line, and the last byte always ends its line.
      std::printf("%02X%s", block.data[i],
                  (i % 24 == 23 || i + 1 == block.data.size()) ? "\n" : " ");
    }
  }
  // Flushed after each record so that output piped to another program appears at once.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // A count of -1 means no limit.
  long count = -1;
  bool hex = false;
  for (int i = 1; i < argc; ++i) {
    // A --count with no value after it falls through to the usage error.
    if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
      count = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--hex") == 0) {
      hex = true;
    } else {
      std::fprintf(stderr, "usage: korvex3 [--count N] [--hex]\n");
      return 2;
    }
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  platform::CopyDataListener listener;
  std::string error;
  if (!listener.Listen(kClass, kTitle, &error)) {
    std::fprintf(stderr, "korvex3: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "%s (%s)\n", kTitle, platform::CopyDataSocketPath(kClass).c_str());

  std::vector<int> senders;
  long shown = 0;
  // Poll's 500 ms timeout wakes the loop even without traffic, so a stop request is noticed.
  while (!stopRequested && (count < 0 || shown < count)) {
    std::vector<pollfd> fds;
    // The poll set is rebuilt each pass, with the listening socket at index 0 and then one entry
    // per sender, in order.
    fds.push_back({listener.ListenFd(), POLLIN, 0});
    for (int fd : senders)
      fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 500) <= 0) continue;
    if ((fds[0].revents & POLLIN) && senders.size() < kMaxSenders) {
      int fd = listener.Accept();
      if (fd >= 0) senders.push_back(fd);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      // Hang-up and error also reach Receive, and its failure closes and forgets the sender.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      auto block = platform::CopyDataListener::Receive(fds[i].fd);
      if (!block) {
        ::close(fds[i].fd);
        // Erasing from senders does not disturb this pass, which walks fds, a separate vector.
        std::erase(senders, fds[i].fd);
        continue;
      }
      PrintRecord(*block, hex);
      // The break leaves only the for loop; the while condition then ends the outer loop.
      if (count >= 0 && ++shown >= count) break;
    }
  }
  for (int fd : senders)
    ::close(fd);
  return 0;
}
