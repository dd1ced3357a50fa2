#pragma once
// The ordered list of equivalent central servers, the one the next exchange starts with, and
// the failover order within one exchange.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "serv.h"

class CServList {
 public:
  // Longest host and port texts an item keeps; longer ones are cut to these lengths.
  static constexpr std::size_t kMaxHost = 119;
  static constexpr std::size_t kMaxPort = 59;
  // Items beyond this count are ignored.
  static constexpr std::size_t kMaxServers = 64;

  // What becomes of an item whose host or port is longer than kMaxHost or kMaxPort: cut to
  // those lengths (the configuration file's lists), or left out with a trace line (a client's).
  enum class LongItem { kCut, kSkip };

  // Replaces the whole list from a server-list text: items "host[:port]" separated by a comma,
  // spaces or both; a missing port is "80"; an empty item between two commas is a server with
  // an empty host. Servers are not resolved. The current index and M restart at 0.
  void Parse(std::string_view text, LongItem longItem = LongItem::kCut);

  std::size_t Count() const { return servers_.size(); }
  CServ& At(std::size_t i) { return servers_.at(i); }
  const CServ& At(std::size_t i) const { return servers_.at(i); }

  // The server the next exchange starts with; nullptr when the list is empty. Valid until the
  // next Parse.
  CServ* Current();
  // Marks the start of an exchange: the start index takes the current index.
  void BeginExchange() { start_ = current_; }
  // Moves to the following server and returns it, or returns nullptr (and changes nothing) when
  // that would come back to the start of this exchange.
  CServ* Next();

  std::size_t CurrentIndex() const { return current_; }
  std::size_t StartIndex() const { return start_; }
  // M: the largest 2 * host length + port length + 1 over the list (0 when empty).
  std::size_t Width() const { return width_; }

  // "host:port" of every server (port always written) joined by ",".
  std::string Report() const;

 private:
  std::vector<CServ> servers_;
  std::size_t current_ = 0;
  std::size_t start_ = 0;
  std::size_t width_ = 0;
};

// w(s) = 2 * host length + port length + 1, the server's share of the proxy request prefix.
std::size_t TargetWidth(const CServ& s);
