#include "service_settings.h"

#include <cstdlib>

#include "config.h"
#include "frame.h"
#include "platform/socket.h"
#include "trace.h"

namespace service {
namespace {

bool ParseEntry(const std::string& text, std::uint32_t& network, std::uint32_t& mask) {
  std::string address = text;
  int bits = 32;
  if (auto slash = text.find('/'); slash != std::string::npos) {
    address = text.substr(0, slash);
    std::string b = text.substr(slash + 1);
    if (b.empty() || b.size() > 2 || b.find_first_not_of("0123456789") != std::string::npos)
      return false;
    bits = std::atoi(b.c_str());
    if (bits > 32) return false;
  }
  // Only dotted addresses: a host name here would be a lookup at every start.
  if (address.empty() || address.find_first_not_of("0123456789.") != std::string::npos)
    return false;
  auto resolved = platform::ResolveHostV4(address);
  if (!resolved) return false;
  mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  network = *resolved & mask;
  return true;
}

}  // namespace

PeerAllowList PeerAllowList::Parse(const std::string& text, std::vector<std::string>* rejected) {
  PeerAllowList list;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find_first_of(", \t", i);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(i, end - i);
    i = end + 1;
    if (item.empty()) continue;
    Entry e{};
    if (list.entries_.size() < kMaxAllowEntries && ParseEntry(item, e.network, e.mask)) {
      list.entries_.push_back(e);
    } else if (rejected) {
      rejected->push_back(item);
    }
  }
  return list;
}

bool PeerAllowList::Allows(std::uint32_t address) const {
  for (const Entry& e : entries_) {
    if ((address & e.mask) == e.network) return true;
  }
  return false;
}

ServiceSettings LoadServiceSettings(const CCfg& cfg) {
  ServiceSettings s;
  std::vector<std::string> rejected;
  std::string peers = cfg.GetString("Sensor", "AllowPeers", kDefaultAllowPeers);
  s.AllowPeers = PeerAllowList::Parse(peers, &rejected);
  for (const auto& r : rejected)
    LogMsg("-->AllowPeers: entrada ignorada '%s'", r.c_str());
  int maxFrame = cfg.GetInt("Sensor", "MaxFrame", static_cast<int>(kDefaultMaxFrame));
  if (maxFrame > 0 && maxFrame <= kMaxFrameLengthField)
    s.MaxFrame = static_cast<std::size_t>(maxFrame);
  int maxOut = cfg.GetInt("Sensor", "MaxPendingOutput", static_cast<int>(kDefaultMaxPendingOutput));
  if (maxOut > 0) s.MaxPendingOutput = static_cast<std::size_t>(maxOut);
  s.NoDelay = cfg.GetInt("Sensor", "NoDelay", 1) != 0;
  int tick = cfg.GetInt("Sensor", "BlobTickMs", static_cast<int>(kDefaultBlobTickMs));
  if (tick > 0 && tick <= static_cast<int>(kMaxBlobTickMs))
    s.BlobTickMs = static_cast<unsigned>(tick);
  LogMsg("-->ServiceSettings: AllowPeers='%s' (%d), MaxFrame=%d, MaxPendingOutput=%d",
         peers.c_str(), static_cast<int>(s.AllowPeers.Size()), static_cast<int>(s.MaxFrame),
         static_cast<int>(s.MaxPendingOutput));
  LogMsg("-->ServiceSettings: NoDelay=%d, BlobTickMs=%u", s.NoDelay ? 1 : 0, s.BlobTickMs);
  return s;
}

}  // namespace service
