#pragma once
// Many connections, many requests each: every connection must get exactly its own replies, in
// order, nothing lost. Requests are pipelined up to a window of unanswered ones.

#include <cstdint>
#include <string>

namespace dedalctl {

struct LoadOptions {
  std::string Host = "127.0.0.1";
  std::uint16_t Port = 9002;
  int Connections = 200;
  int Requests = 1000;  // per connection
  int Window = 32;      // unanswered requests per connection
  int TimeoutMs = 60000;
};

struct LoadResult {
  bool Ok = false;
  std::string Error;
  long RequestsSent = 0;
  long RepliesChecked = 0;
  double Seconds = 0;
};

// The request sequence of a connection: request i of connection c is kind (i + c) % 4: three
// malformed verify requests refused with three different error replies, and one request that
// is accepted without a reply ("06").
LoadResult RunLoad(const LoadOptions& options);

}  // namespace dedalctl
