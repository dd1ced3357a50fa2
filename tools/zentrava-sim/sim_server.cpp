/*
 * Serves HTTP on one poll loop over non-blocking sockets. Listen creates a self-pipe, which Stop
 * writes to, and the listening socket. Run polls the pipe, the listener and every connection, and
 * moves each connection through its phases. OnReadable gathers and checks the request, and Serve
 * answers it into Out behind a delay. OnDue and OnWritable then send the answer and half-close,
 * and OnDrain reads until the peer closes. A connection is erased, and its socket closed, when a
 * handler returns false or its timer runs out.
 */
#include "sim_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "http_response.h"
#include "request_envelope.h"
#include "transactions.h"

namespace {

constexpr std::size_t kReadChunk = 16384;
// How long an answered connection waits for the peer to close.
constexpr auto kDrainTime = std::chrono::seconds(2);

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string PeerText(const sockaddr_in& a) {
  char ip[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

// Closes the descriptor it holds before taking the other's. The self-assignment check keeps it
// from closing the descriptor it is about to keep.
CFd& CFd::operator=(CFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) close(fd_);
    fd_ = o.Release();
  }
  return *this;
}

CFd::~CFd() {
  if (fd_ >= 0) close(fd_);
}

int CFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

CSimServer::CSimServer(const CSimConfig& config, const CSimSecrets& secrets, CRequestLog& log,
                       CSimOptions options)
    : config_(config), secrets_(secrets), log_(log), options_(std::move(options)) {}

CSimServer::~CSimServer() = default;

bool CSimServer::Listen(std::string& error) {
  int pipeFds[2];
  // The pipe lets Stop wake a blocked poll. Both ends are non-blocking, so Stop's write cannot
  // block even if the pipe is full.
  if (pipe(pipeFds) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  wakeRead_ = CFd(pipeFds[0]);
  wakeWrite_ = CFd(pipeFds[1]);
  SetNonBlocking(wakeRead_.Get());
  SetNonBlocking(wakeWrite_.Get());

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options_.Port);
  if (inet_pton(AF_INET, options_.Host.c_str(), &addr.sin_addr) != 1) {
    error = "not an IPv4 address: " + options_.Host;
    return false;
  }
  listener_ = CFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener_.Get() < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(listener_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_.Get(), 512) != 0 || !SetNonBlocking(listener_.Get())) {
    error = std::string("listen: ") + std::strerror(errno);
    return false;
  }
  // Beyond the descriptor limit accept would fail and leave the listener always ready.
  rlimit limit{};
  constexpr std::size_t kSpareFds = 16;
  // With a soft limit of 1024, MaxClients 1000 stays, since 1016 <= 1024. With a limit of 256 it
  // becomes 240. With a limit of 20 it becomes 16.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      options_.MaxClients + kSpareFds > limit.rlim_cur) {
    options_.MaxClients = limit.rlim_cur > 2 * kSpareFds ? limit.rlim_cur - kSpareFds : kSpareFds;
  }
  socklen_t len = sizeof addr;
  // With Port 0 the kernel chooses the port, and getsockname reads it back for Port().
  getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  return true;
}

void CSimServer::Stop() {
  const char byte = 0;
  [[maybe_unused]] auto n = write(wakeWrite_.Get(), &byte, 1);
}

// Returns the time until the earliest deadline, at most IdleMs. The deadlines are the Due of
// waiting and draining connections and the idle end of reading and writing ones. The +1 rounds up
// the truncated milliseconds: 2.7 ms left gives 3, so poll does not wake just early.
int CSimServer::PollTimeout(Clock::time_point now) const {
  auto soonest = now + std::chrono::milliseconds(options_.IdleMs);
  for (const auto& c : connections_) {
    if ((c.State == Phase::kWaiting || c.State == Phase::kDraining) && c.Due < soonest) {
      soonest = c.Due;
    }
    if (c.State == Phase::kReading || c.State == Phase::kWriting) {
      const auto idleEnd = c.LastActive + std::chrono::milliseconds(options_.IdleMs);
      if (idleEnd < soonest) soonest = idleEnd;
    }
  }
  if (soonest <= now) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - now).count();
  return static_cast<int>(ms) + 1;
}

void CSimServer::Run() {
  std::vector<pollfd> fds;
  // owners[i] belongs to fds[i + 2]. Erasing from a std::list leaves the other iterators valid,
  // and connections accepted this round are first polled in the next one.
  std::vector<std::list<Connection>::iterator> owners;
  while (true) {
    fds.clear();
    owners.clear();
    fds.push_back({wakeRead_.Get(), POLLIN, 0});
    fds.push_back({listener_.Get(), POLLIN, 0});
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      short events = 0;
      // A waiting connection is polled with no events, so only POLLERR or POLLHUP can show up for
      // it.
      if (it->State == Phase::kReading || it->State == Phase::kDraining) events = POLLIN;
      if (it->State == Phase::kWriting) events = POLLOUT;
      fds.push_back({it->Fd.Get(), events, 0});
      owners.push_back(it);
    }
    const int ready = poll(fds.data(), fds.size(), PollTimeout(Clock::now()));
    // An interrupted poll goes on to the timer checks; any other poll failure ends Run.
    if (ready < 0 && errno != EINTR) return;
    // Any event on the wake pipe ends Run. Open connections stay in the list until the server is
    // destroyed.
    if (fds[0].revents != 0) return;
    if (fds[1].revents & POLLIN) Accept();

    const auto now = Clock::now();
    for (std::size_t i = 0; i < owners.size(); ++i) {
      Connection& c = *owners[i];
      const short re = fds[i + 2].revents;
      bool keep = true;
      if (c.State == Phase::kReading && (re & (POLLIN | POLLHUP | POLLERR))) {
        keep = OnReadable(c);
      } else if (c.State == Phase::kWriting && (re & (POLLOUT | POLLHUP | POLLERR))) {
        keep = OnWritable(c);
      } else if (c.State == Phase::kDraining && (re & (POLLIN | POLLHUP | POLLERR))) {
        keep = OnDrain(c);
      } else if (c.State == Phase::kWaiting) {
        // A peer that reset the connection meanwhile is not waited for.
        if (re & (POLLERR | POLLHUP)) {
          keep = false;
        } else if (c.Due <= now) {
          keep = OnDue(c);
        }
      } else if (c.State == Phase::kDraining) {
        keep = now < c.Due;
      } else if (now - c.LastActive >= std::chrono::milliseconds(options_.IdleMs)) {
        keep = false;
      }
      // Erasing destroys the Connection, and its CFd closes the socket.
      if (!keep) connections_.erase(owners[i]);
    }
  }
}

void CSimServer::Accept() {
  // Accepts until accept4 fails (normally EAGAIN, as the listener is non-blocking), so one wakeup
  // takes the whole backlog.
  while (true) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    CFd fd(accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&peer), &len,
                   SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd.Get() < 0) return;  // nothing more waiting, or out of descriptors for now
    // Past MaxClients, the CFd goes out of scope at continue, which closes the socket, and the
    // backlog keeps draining.
    if (connections_.size() >= options_.MaxClients) continue;  // closed at once
    Connection c;
    c.Fd = std::move(fd);
    c.Peer = PeerText(peer);
    c.LastActive = Clock::now();
    connections_.push_back(std::move(c));
    if (connections_.size() > peak_) peak_ = connections_.size();
  }
}

bool CSimServer::OnReadable(Connection& c) {
  std::uint8_t buffer[kReadChunk];
  const ssize_t n = recv(c.Fd.Get(), buffer, sizeof buffer, 0);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (n == 0) return false;  // the peer left before its request was whole
  c.LastActive = Clock::now();
  c.In.insert(c.In.end(), buffer, buffer + n);

  CHttpRequest r;
  // The head is parsed again from the whole buffer on every chunk, so a head split across reads is
  // found once it is complete.
  const CHttpParseResult head = ParseHttpHead(c.In, options_.Limits, r);
  if (head.State == HttpParse::kIncomplete) return true;
  if (head.State == HttpParse::kError) {
    Refuse(c, head.Status, r, head.Why);
    return true;
  }
  if (r.Path != kTestCgiPath && r.Path != kProductionCgiPath) {
    Refuse(c, 404, r, "");
    return true;
  }
  if (r.Method != "POST") {
    Refuse(c, 405, r, "");
    return true;
  }
  if (!r.ContentLength) {
    Refuse(c, 411, r, "");
    return true;
  }
  // Waits for the whole body: a 200-byte head with Content-Length 1000 needs 1200 bytes in In.
  if (c.In.size() < r.HeaderBytes + *r.ContentLength) return true;
  Serve(c, r);
  return true;
}

void CSimServer::Refuse(Connection& c, int status, const CHttpRequest& r, const std::string& why) {
  CLogEntry e;
  e.Peer = c.Peer;
  e.Method = r.Method.empty() ? "-" : r.Method;
  e.Path = r.Path.empty() ? "-" : r.Path;
  e.Status = status;
  e.Note = why;
  log_.Write(e);
  c.Out = ErrorResponse(status);
  c.Sent = 0;
  c.State = Phase::kWriting;
}

void CSimServer::Serve(Connection& c, const CHttpRequest& r) {
  const bool test = r.Path == kTestCgiPath;
  const std::string& passphrase = test ? secrets_.Test : secrets_.Production;
  CLogEntry e;
  e.Peer = c.Peer;
  e.Method = r.Method;
  e.Path = r.Path;
  if (passphrase.empty()) {
    Refuse(c, 404, r, "base not served: no passphrase");
    return;
  }

  CSimRequest request;
  const RequestError decoded =
      DecodeRequest(c.In.data() + r.HeaderBytes, *r.ContentLength, passphrase, request);
  CSimAnswer answer;
  // Faults start from the command-line ones. A decoded request whose NroSerie (Texts[6]) names a
  // configured station takes that station's faults instead.
  CFaults faults = options_.Faults;
  if (decoded == RequestError::kNone) {
    answer = AnswerRequest(config_, request);
    e.Kind = request.Kind;
    e.Name = request.Name;
    e.Serial = request.Texts[6];
    e.Payload = request.Payload;
    if (const CSimStation* s = config_.FindStation(request.Texts[6])) faults = s->Faults;
  } else {
    // An undecodable body still gets an envelope answer, which AnswerUnreadable builds from the
    // error kind.
    answer = AnswerUnreadable(decoded);
  }
  c.In.clear();
  // The request buffer is released now, because the connection may wait DelayMs before it answers.
  c.In.shrink_to_fit();

  // A status of 0 in the log marks a connection that is closed without any answer.
  e.Status = faults.Close ? 0 : faults.Status;
  e.Erc = answer.Erc;
  e.Note = answer.Note;
  if (faults.Close) e.Note += ", closed without answer";
  if (faults.BadEnvelope) e.Note += ", spoilt envelope";
  log_.Write(e);

  const auto body = PackAnswer(answer.Plain, passphrase, faults.BadEnvelope);
  c.Out = EnvelopeResponse(body, answer.Info, faults);
  c.Sent = 0;
  c.CloseInstead = faults.Close;
  // With DelayMs 0, PollTimeout returns 0 and the answer goes out on the next round.
  c.Due = Clock::now() + std::chrono::milliseconds(faults.DelayMs);
  c.State = Phase::kWaiting;
}

bool CSimServer::OnDue(Connection& c) {
  if (c.CloseInstead) return false;
  c.State = Phase::kWriting;
  c.LastActive = Clock::now();
  // Tries to send at once instead of waiting a round for POLLOUT.
  return OnWritable(c);
}

bool CSimServer::OnWritable(Connection& c) {
  while (c.Sent < c.Out.size()) {
    // MSG_NOSIGNAL turns a send to a closed peer into EPIPE instead of SIGPIPE. Any error other
    // than would-block or an interrupt closes the connection.
    const ssize_t n = send(c.Fd.Get(), c.Out.data() + c.Sent, c.Out.size() - c.Sent, MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.Sent += static_cast<std::size_t>(n);
    c.LastActive = Clock::now();
  }
  // All sent: half-close, so the peer reads the whole answer before the end.
  shutdown(c.Fd.Get(), SHUT_WR);
  c.State = Phase::kDraining;
  // The idle limit no longer applies: the connection lives at most kDrainTime, unless the peer
  // closes first.
  c.Due = Clock::now() + kDrainTime;
  return true;
}

bool CSimServer::OnDrain(Connection& c) {
  std::uint8_t buffer[kReadChunk];
  const ssize_t n = recv(c.Fd.Get(), buffer, sizeof buffer, 0);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  // Received data is dropped and does not extend Due. A closed peer (0) or an error ends the
  // connection.
  return n > 0;
}
