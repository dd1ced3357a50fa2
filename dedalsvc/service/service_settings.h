#pragma once
// Settings of the local command service that zentrava.ini may change, each with its default:
//   [Sensor] AllowPeers        peers served: IPv4 addresses or a.b.c.d/bits prefixes, separated
//                              by commas or blanks (default "127.0.0.0/8", loopback only)
//   [Sensor] MaxFrame          largest request payload in bytes (default 16777216, 16 MiB)
//   [Sensor] MaxPendingOutput  unsent reply bytes a connection may hold before it is closed
//                              (default 16777216)
//   [Sensor] NoDelay           1: TCP_NODELAY on every accepted connection, so that short
//                              replies leave at once; 0 leaves the system's coalescing, to
//                              measure what it costs (default 1)
//   [Sensor] BlobTickMs        period of the large-transfer dialog's clock in milliseconds,
//                              1 to 60000; the transfer gives up after 60 ticks (default 1000)
//
// ShowBusy is not read from the file: the program gives it (the icon's busy picture).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CCfg;

namespace service {

inline constexpr const char* kDefaultAllowPeers = "127.0.0.0/8";
inline constexpr std::size_t kDefaultMaxFrame = 16u * 1024 * 1024;
inline constexpr std::size_t kDefaultMaxPendingOutput = 16u * 1024 * 1024;
inline constexpr std::size_t kMaxAllowEntries = 64;
inline constexpr unsigned kDefaultBlobTickMs = 1000;
inline constexpr unsigned kMaxBlobTickMs = 60000;

// A set of IPv4 prefixes.
class PeerAllowList {
 public:
  // Parses the setting text. Entries that do not parse are skipped and returned in `rejected`
  // (for a trace line); at most kMaxAllowEntries are kept. An empty list allows nobody.
  static PeerAllowList Parse(const std::string& text, std::vector<std::string>* rejected = nullptr);
  bool Allows(std::uint32_t address) const;  // host order
  std::size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint32_t network;
    std::uint32_t mask;
  };
  std::vector<Entry> entries_;
};

struct ServiceSettings {
  PeerAllowList AllowPeers = PeerAllowList::Parse(kDefaultAllowPeers);
  std::size_t MaxFrame = kDefaultMaxFrame;  // 1 .. 99999999
  std::size_t MaxPendingOutput = kDefaultMaxPendingOutput;
  bool NoDelay = true;
  unsigned BlobTickMs = kDefaultBlobTickMs;  // 1 .. kMaxBlobTickMs
  std::function<void(bool busy)> ShowBusy;   // the icon's busy picture during a large transfer
};

// Reads the keys above; a value out of range keeps its default. Traces the values in force.
ServiceSettings LoadServiceSettings(const CCfg& cfg);

}  // namespace service
