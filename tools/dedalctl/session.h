#pragma once
// One run of dedalctl on one connection: the requests go out, the finger samples (if any) are
// fed one after the other, and every reply is printed as it arrives, with what it carries for
// files written out.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol_client.h"
#include "reply_files.h"
#include "sample_feeder.h"

namespace dedalctl {

struct SessionOptions {
  std::chrono::milliseconds Timeout{2000};  // wait for a reply after the last one, and per sample
  std::chrono::milliseconds Delay{0};       // pause after each request
  std::chrono::milliseconds FeedDelay{0};   // pause before each sample
  long Expect = -1;                         // stop after this many replies (-1: no count)
  std::vector<std::string> Until;           // stop once a reply with one of these codes arrived
  bool Hex = false;                         // the payload in hex under every reply
  bool HalfClose = false;                   // shut the sending side down after the requests
  std::optional<ReplyFiles> Files;          // where replies' files go
};

// Exit statuses of a run (also dedalctl's).
inline constexpr int kExitOk = 0;
inline constexpr int kExitMissingReplies = 3;  // --expect or --until not reached
inline constexpr int kExitMalformedFrame = 4;
inline constexpr int kExitFeedFailed = 6;  // a sample could not be fed
inline constexpr int kExitFileNotWritten = 7;

struct Request {
  bool Raw = false;  // sent as it is, not framed
  Bytes Payload;
};

class Session {
 public:
  static constexpr std::chrono::milliseconds kFeedRetry{100};

  // `out` receives the run's lines; errors go to stderr.
  Session(Connection& conn, SessionOptions options, std::FILE* out = stdout)
      : conn_(conn), o_(std::move(options)), out_(out) {}

  // Sends the requests, feeds every sample of `feeder` (null: none), waits for the replies that
  // follow, and returns the exit status. REQUIRES: conn connected; feeder, when given, connected.
  int Run(const std::vector<Request>& requests, SampleFeeder* feeder);

 private:
  // Shows the replies that arrive within `wait` of each other; returns early when the run is
  // done or when a reply whose code `stop` accepts arrived (true then).
  template <typename Stop>
  bool Await(std::chrono::milliseconds wait, Stop stop);
  // Feeds sample i, again every kFeedRetry while the reader discards it for want of a capture,
  // up to the time-out.
  FeedResult FeedOne(SampleFeeder& feeder, std::size_t i);
  void Show(const Bytes& reply);
  bool Done() const;

  Connection& conn_;
  SessionOptions o_;
  std::FILE* out_;
  long replies_ = 0;
  bool untilSeen_ = false;
  bool fileFailed_ = false;
};

}  // namespace dedalctl
