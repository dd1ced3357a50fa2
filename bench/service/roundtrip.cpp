// Round trip of a short request and its reply over loopback, and frames per second, against the
// command service running in this process's message loop (clients run on another thread).
// Prints p50 and p99 round-trip times with one and with 100 connections (one request in flight
// on each), and the frame rate of pipelined requests.

#include <poll.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_main_window.h"
#include "load_test.h"
#include "main_sock.h"
#include "platform/window.h"
#include "protocol_client.h"
#include "server.h"
#include "service_messages.h"
#include "service_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// A short request and the reply it gets: "03" is refused with "04Error -101".
const dedalctl::Bytes kRequest = dedalctl::Frame(std::string("03"));
// Each reply is taken to be exactly this many bytes. PingPong counts one reply each time a
// connection's byte tally reaches this size, without parsing the frame.
constexpr std::size_t kReplyFrame = 12 + 12;

// The round-trip percentiles of one run, in microseconds, and its frame rate counting both
// requests and replies.
struct Figures {
  double p50us = 0, p99us = 0, framesPerSecond = 0;
};

// Sorts the samples in place and picks the percentiles by index: with 20000 samples, p50 is
// element 10000 and p99 is element 19800. Callers pass at least one sample. The frame rate doubles
// the sample count because each round trip is one request frame and one reply frame.
Figures Summarise(std::vector<double>& rtts, double seconds) {
  std::sort(rtts.begin(), rtts.end());
  Figures f;
  f.p50us = rtts[rtts.size() / 2];
  f.p99us = rtts[rtts.size() * 99 / 100];
  f.framesPerSecond = 2.0 * static_cast<double>(rtts.size()) / seconds;  // request + reply
  return f;
}

// n connections, each with one request in flight, `rounds` round trips each.
Figures PingPong(std::uint16_t port, int n, int rounds, int warmup) {
  // Every connection must connect within 5 s or the whole program exits. Non-blocking mode lets
  // one poll loop serve all the connections.
  std::vector<dedalctl::Connection> conns(static_cast<std::size_t>(n));
  for (auto& c : conns) {
    if (!c.Connect("127.0.0.1", port, std::chrono::seconds(5))) {
      std::fprintf(stderr, "connect failed\n");
      std::exit(1);
    }
    c.SetNonBlocking();
  }
  std::vector<double> rtts;
  rtts.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(rounds));
  // Per connection: when the outstanding request went out, how many replies have come back, and
  // the received bytes not yet counted as a reply.
  std::vector<Clock::time_point> sentAt(conns.size());
  std::vector<int> done(conns.size(), 0);
  std::vector<std::size_t> got(conns.size(), 0);
  std::vector<pollfd> fds(conns.size());
  const int total = rounds + warmup;
  // Each connection gets its first request before polling starts, so each has exactly one request
  // in flight.
  for (std::size_t i = 0; i < conns.size(); ++i) {
    sentAt[i] = Clock::now();
    conns[i].SendAll(kRequest);
    fds[i] = {conns[i].Fd(), POLLIN, 0};
  }
  auto start = Clock::now();
  Clock::time_point measuredFrom{};
  int finished = 0;
  std::uint8_t buf[4096];
  // With n = 1, rounds = 20000 and warmup = 1000, the connection makes 21000 round trips, and the
  // first 1000 are not recorded.
  while (finished < n) {
    // If nothing becomes readable within 5 s, or poll fails, the program ends.
    if (::poll(fds.data(), fds.size(), 5000) <= 0) {
      std::fprintf(stderr, "no reply within 5 s\n");
      std::exit(1);
    }
    for (std::size_t i = 0; i < conns.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      ssize_t r = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
      // A zero or negative result (closed socket or nothing to read yet) is skipped, and the fd
      // stays in the poll set.
      if (r <= 0) continue;
      got[i] += static_cast<std::size_t>(r);
      // Bytes are tallied until a whole reply has arrived. Any surplus is kept toward the next
      // reply.
      if (got[i] < kReplyFrame) continue;
      got[i] -= kReplyFrame;
      auto now = Clock::now();
      if (done[i] >= warmup) {
        // The measuring window opens at the first recorded reply, so warm-up time is left out of
        // the frame rate.
        if (measuredFrom == Clock::time_point{}) measuredFrom = now;
        rtts.push_back(std::chrono::duration<double, std::micro>(now - sentAt[i]).count());
      }
      // A connection that has made all its round trips leaves polling, because its events are
      // cleared, and it gets no further request.
      if (++done[i] == total) {
        fds[i].events = 0;
        ++finished;
        continue;
      }
      // The time is taken just before sending, so each sample covers the send, the service and the
      // reply.
      sentAt[i] = Clock::now();
      conns[i].SendAll(kRequest);
    }
  }
  (void)start;
  // Elapsed time runs from the first recorded reply to the moment the last connection finishes.
  double seconds = std::chrono::duration<double>(Clock::now() - measuredFrom).count();
  return Summarise(rtts, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // The round count comes from the first argument, 20000 by default. It is raised to at least 100
  // so the percentiles have samples.
  int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (rounds < 100) rounds = 100;

  service::ServiceSettings settings;
  service::CMainSock mainSock;
  platform::RegisterWindowClass("BenchMain");
  service::CServer::RegisterClass();
  platform::HWND main =
      platform::CreateWindow<BenchMainWnd>("BenchMain", "", 0, &mainSock, &settings);
  // Port 0 lets the system pick a free port, which is read back below. A non-zero result from
  // Listen counts as failure.
  if (!main || mainSock.Listen(main, 0, WM_SOCKACCEPT)) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  std::uint16_t port = mainSock.Port();

  std::atomic<bool> finished{false};
  // The clients run on a second thread because the service answers only while this thread runs the
  // message loop.
  std::thread clients([&] {
    Figures one = PingPong(port, 1, rounds, 1000);
    std::printf("round trip, 1 connection:    p50 %.1f us, p99 %.1f us, %.0f frames/s (%d)\n",
                one.p50us, one.p99us, one.framesPerSecond, rounds);
    // The 100-connection run makes a hundredth as many round trips per connection, but at least
    // 10: 200 each for the default 20000.
    int each = std::max(10, rounds / 100);
    Figures hundred = PingPong(port, 100, each, 20);
    std::printf("round trip, 100 connections: p50 %.1f us, p99 %.1f us, %.0f frames/s (%d each)\n",
                hundred.p50us, hundred.p99us, hundred.framesPerSecond, each);
    for (int n : {1, 100}) {
      dedalctl::LoadOptions o;
      o.Port = port;
      o.Connections = n;
      // Four times the round count is split over the connections, with Window set to 64. For 20000
      // rounds, that is 80000 requests with one connection and 800 with 100.
      o.Requests = rounds * 4 / n;
      o.Window = 64;
      auto r = dedalctl::RunLoad(o);
      if (!r.Ok) {
        std::printf("pipelined, %d connection(s): FAIL %s\n", n, r.Error.c_str());
        continue;
      }
      // Frames per second count both directions: requests sent plus replies checked.
      std::printf("pipelined, %3d connection(s): %.0f frames/s (%ld requests, %ld replies)\n", n,
                  static_cast<double>(r.RequestsSent + r.RepliesChecked) / r.Seconds,
                  r.RequestsSent, r.RepliesChecked);
    }
    std::fflush(stdout);
    finished = true;
  });
  // A 20 ms timer on the loop's own thread checks the flag, so the quit message is posted from the
  // thread that runs the loop.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (finished) platform::PostQuitMessage(0);
  });
  poll.start(20);
  platform::RunMessageLoop();
  // The thread is joined after the loop ends. The flag is set only after all output has been
  // flushed, so the thread is already finishing.
  clients.join();
  platform::DestroyWindow(main);
  return 0;
}
