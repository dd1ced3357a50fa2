#pragma once
// Settings of the local command service, given to it by the program (which reads them from
// zentrava.ini), and the peer allow-list they hold.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace service {

class CSessionHost;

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
  CSessionHost* Session = nullptr;           // the program's state for the session requests
};

}  // namespace service
