/*
 * Runs the load test in one thread: all connections are opened first and switched to non-blocking,
 * then a single poll loop serves them. Each round tops up every connection's outgoing buffer with
 * framed requests while its window of owed replies allows. It then polls, sends what each socket
 * takes, and checks every arriving reply against the front of that connection's queue of expected
 * replies. The run succeeds only when every connection has sent all its requests and received all
 * owed replies; the first mismatch, broken frame, closed connection or passed deadline ends it
 * with an error.
 */
#include "load_test.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <deque>
#include <vector>

#include "protocol_client.h"

namespace dedalctl {
namespace {

struct Kind {
  std::string request;
  std::string reply;  // empty: none expected
};

// Built once; each entry pairs a request payload with the exact reply it must draw, or with no
// reply.
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = [] {
    std::string fields =
        "00000100"
        "00000200" +
        std::string(8, '\0');
    std::string badCount = "03" + fields + "X" + std::string(1, '\0');
    std::string shortTemplates =
        "03" + fields + "1" + std::string(1, '\0') + "\x10" + std::string(3, '\0') + "abc";
    return std::vector<Kind>{
        {"03", "04Error -101"},
        {badCount, "04Error -102"},
        {"06", ""},
        {shortTemplates, "04Error -103"},
    };
  }();
  return kinds;
}

struct Client {
  Connection conn;
  int next = 0;                      // next request index to send
  std::deque<std::string> expected;  // replies owed, in order
  Bytes out;                         // bytes not yet sent
  std::size_t outAt = 0;
};

}  // namespace

LoadResult RunLoad(const LoadOptions& o) {
  LoadResult result;
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::milliseconds(o.TimeoutMs);
  std::vector<Client> clients(static_cast<std::size_t>(o.Connections));
  for (std::size_t c = 0; c < clients.size(); ++c) {
    std::string error;
    if (!clients[c].conn.Connect(o.Host, o.Port, std::chrono::milliseconds(o.TimeoutMs), &error)) {
      result.Error = "connection " + std::to_string(c) + ": " + error;
      return result;
    }
    clients[c].conn.SetNonBlocking();
  }
  const auto& kinds = Kinds();
  std::vector<pollfd> fds(clients.size());
  for (;;) {
    bool allDone = true;
    for (std::size_t c = 0; c < clients.size(); ++c) {
      Client& cl = clients[c];
      // Queue requests while the window allows.
      while (cl.next < o.Requests && static_cast<int>(cl.expected.size()) < o.Window) {
        // Only requests that expect a reply fill the window, so "06" never holds it back.
        // Offsetting by the connection index makes neighbouring connections send different kinds
        // at once; connection 1 starts at the second kind.
        const Kind& k = kinds[static_cast<std::size_t>(cl.next + static_cast<int>(c)) % 4];
        Bytes f = Frame(k.request);
        cl.out.insert(cl.out.end(), f.begin(), f.end());
        if (!k.reply.empty()) cl.expected.push_back(k.reply);
        ++cl.next;
        ++result.RequestsSent;
      }
      bool done = cl.next == o.Requests && cl.expected.empty() && cl.outAt == cl.out.size();
      allDone = allDone && done;
      // A finished connection asks for no events; one with bytes pending also asks to write.
      fds[c] = {cl.conn.Fd(), static_cast<short>(done ? 0 : POLLIN), 0};
      if (cl.outAt < cl.out.size()) fds[c].events |= POLLOUT;
    }
    if (allDone) break;
    // One deadline covers the whole run, not each reply.
    if (std::chrono::steady_clock::now() > deadline) {
      result.Error = "timed out";
      return result;
    }
    // A failed poll just starts the next round.
    if (::poll(fds.data(), fds.size(), 1000) < 0) continue;
    for (std::size_t c = 0; c < clients.size(); ++c) {
      Client& cl = clients[c];
      if (fds[c].revents & POLLOUT) {
        // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE; after a
        // short write the rest waits for the next round.
        ssize_t n = ::send(cl.conn.Fd(), cl.out.data() + cl.outAt, cl.out.size() - cl.outAt,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) cl.outAt += static_cast<std::size_t>(n);
        if (cl.outAt == cl.out.size()) {
          // Emptied once fully sent, so the buffer does not keep growing over the run.
          cl.out.clear();
          cl.outAt = 0;
        }
      }
      if (fds[c].revents & (POLLIN | POLLHUP | POLLERR)) {
        cl.conn.Pump();
        while (auto reply = cl.conn.Reader().Next()) {
          std::string got(reply->begin(), reply->end());
          // Replies must match the queue exactly and in order.
          if (cl.expected.empty()) {
            result.Error = "connection " + std::to_string(c) + ": unexpected reply '" + got + "'";
            return result;
          }
          if (got != cl.expected.front()) {
            result.Error = "connection " + std::to_string(c) + ": reply '" + got + "' where '" +
                           cl.expected.front() + "' was due";
            return result;
          }
          cl.expected.pop_front();
          ++result.RepliesChecked;
        }
        if (cl.conn.Reader().Broken() || !cl.conn.Reader().ReservedAlwaysCC()) {
          result.Error = "connection " + std::to_string(c) + ": malformed frame";
          return result;
        }
        if (cl.conn.Closed()) {
          result.Error = "connection " + std::to_string(c) + " closed by the service";
          return result;
        }
      }
    }
  }
  result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.Ok = true;
  return result;
}

}  // namespace dedalctl
