/*
 * Turns the peer allow-list setting into IPv4 network and mask pairs and tests addresses against
 * them. Parse splits the text on commas, spaces and tabs and hands each item to ParseEntry, which
 * takes only dotted digits with an optional "/bits" suffix and resolves them; Allows then matches
 * an address against every pair kept.
 */
#include "service_settings.h"

#include <cstdlib>

#include "platform/socket.h"

namespace service {
namespace {

bool ParseEntry(const std::string& text, std::uint32_t& network, std::uint32_t& mask) {
  std::string address = text;
  // With no slash the entry stands for one host, all 32 bits.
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
    // This steps past the separator. Two separators in a row give an empty item, which is skipped.
    i = end + 1;
    if (item.empty()) continue;
    Entry e{};
    // Once kMaxAllowEntries entries are kept, every further item goes to rejected, valid or not.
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

}  // namespace service
