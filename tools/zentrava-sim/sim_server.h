#pragma once
// The simulator's HTTP server: one thread, one poll loop, non-blocking sockets. Each connection
// carries one request; the answer is sent and the connection closed.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "http_request.h"
#include "request_log.h"
#include "sim_config.h"

inline constexpr std::string_view kTestCgiPath = "/cgi-bin/dbtest3.fcgi";
inline constexpr std::string_view kProductionCgiPath = "/cgi-bin/zentrava3.fcgi";

struct CSimOptions {
  std::string Host = "127.0.0.1";
  std::uint16_t Port = 0;  // 0: any free port
  CFaults Faults;          // for requests of no configured station
  CHttpLimits Limits;
  std::size_t MaxClients = 1000;  // connections beyond this are closed at once
  int IdleMs = 60000;             // a connection that sends nothing for this long is closed
};

// A file descriptor, closed on destruction.
class CFd {
 public:
  CFd() = default;
  explicit CFd(int fd) : fd_(fd) {}
  CFd(CFd&& o) noexcept : fd_(o.Release()) {}
  CFd& operator=(CFd&& o) noexcept;
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  ~CFd();
  int Get() const { return fd_; }
  int Release();

 private:
  int fd_ = -1;
};

class CSimServer {
 public:
  // The three are kept by reference and must outlive the server.
  CSimServer(const CSimConfig& config, const CSimSecrets& secrets, CRequestLog& log,
             CSimOptions options);
  ~CSimServer();
  CSimServer(const CSimServer&) = delete;
  CSimServer& operator=(const CSimServer&) = delete;

  // Binds and listens. False, with `error` set, on failure.
  bool Listen(std::string& error);
  std::uint16_t Port() const { return port_; }
  // Serves until Stop. REQUIRES: Listen succeeded.
  void Run();
  // May be called from any thread or a signal handler.
  void Stop();

  std::size_t Connections() const { return connections_.size(); }
  // Most connections open at once so far.
  std::size_t PeakConnections() const { return peak_; }

 private:
  using Clock = std::chrono::steady_clock;
  // Reading the request, waiting out a delay, writing the answer, then reading and dropping
  // whatever the peer still sends until it closes (closing with unread input would reset the
  // connection and could destroy the answer on its way).
  enum class Phase { kReading, kWaiting, kWriting, kDraining };
  struct Connection {
    CFd Fd;
    std::string Peer;
    Phase State = Phase::kReading;
    std::vector<std::uint8_t> In;
    std::string Out;
    std::size_t Sent = 0;
    Clock::time_point Due;         // kWaiting: when to answer
    Clock::time_point LastActive;  // for the idle limit
    bool CloseInstead = false;     // kWaiting: close without answering
    bool HeadLogged = false;
  };

  void Accept();
  // False when the connection is finished and is to be closed.
  bool OnReadable(Connection& c);
  bool OnWritable(Connection& c);
  bool OnDue(Connection& c);
  bool OnDrain(Connection& c);
  void Refuse(Connection& c, int status, const CHttpRequest& r, const std::string& why);
  void Serve(Connection& c, const CHttpRequest& r);
  int PollTimeout(Clock::time_point now) const;

  const CSimConfig& config_;
  const CSimSecrets& secrets_;
  CRequestLog& log_;
  CSimOptions options_;
  CFd listener_;
  CFd wakeRead_;
  CFd wakeWrite_;
  std::uint16_t port_ = 0;
  std::list<Connection> connections_;
  std::size_t peak_ = 0;
};
