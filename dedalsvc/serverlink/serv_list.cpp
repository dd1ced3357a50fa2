/*
 * Splits a server-list text into CServ items and records the widest item's width. It also steps
 * through the list for failover. Current gives the server an exchange starts with, BeginExchange
 * pins it as the start, and Next moves round the list until it would come back to that start.
 */
#include "serv_list.h"

#include "trace.h"

namespace {

// A host ends at a colon or at either separator, so a host text never contains a comma or a space.
bool EndsHost(char c) {
  return c == ':' || c == ',' || c == ' ';
}

}  // namespace

std::size_t TargetWidth(const CServ& s) {
  // For example, host "srv" with port "8080" gives 2 * 3 + 4 + 1 = 11.
  return 2 * s.Host.size() + s.PortText.size() + 1;
}

void CServList::Parse(std::string_view text, LongItem longItem) {
  // Both indices restart with the list, so Current and Next never index past the new list.
  servers_.clear();
  current_ = 0;
  start_ = 0;
  width_ = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ')
    ++i;
  while (i < n) {
    const std::size_t hostStart = i;
    while (i < n && !EndsHost(text[i]))
      ++i;
    std::string_view host = text.substr(hostStart, i - hostStart);
    std::string_view port = "80";
    // A port is read only when a colon comes right after the host, so "a:" gives an empty port
    // text, not "80".
    if (i < n && text[i] == ':') {
      const std::size_t portStart = ++i;
      while (i < n && text[i] != ',' && text[i] != ' ')
        ++i;
      port = text.substr(portStart, i - portStart);
    }
    const bool tooLong = host.size() > kMaxHost || port.size() > kMaxPort;
    if (tooLong && longItem == LongItem::kSkip) {
      LogMsg(
          "-->CServList: se omite un servidor demasiado largo (host de %d y puerta de %d "
          "caracteres): '%.40s...'",
          static_cast<int>(host.size()), static_cast<int>(port.size()),
          std::string(host.substr(0, 40)).c_str());
    } else if (servers_.size() < kMaxServers) {
      // With kCut, overlong texts are cut here. Items beyond kMaxServers are dropped without a
      // trace and do not count toward the width.
      servers_.emplace_back(std::string(host.substr(0, kMaxHost)),
                            std::string(port.substr(0, kMaxPort)));
      const std::size_t w = TargetWidth(servers_.back());
      if (w > width_) width_ = w;
    }
    // One comma and the spaces after it are consumed, so "a, b" gives two items.
    if (i < n && text[i] == ',') ++i;
    while (i < n && text[i] == ' ')
      ++i;
  }
}

CServ* CServList::Current() {
  return servers_.empty() ? nullptr : &servers_[current_];
}

CServ* CServList::Next() {
  if (servers_.empty()) return nullptr;
  // With three servers and an exchange begun at index 1, Next returns 2, then 0, then nullptr.
  const std::size_t i = (current_ + 1) % servers_.size();
  if (i == start_) return nullptr;
  current_ = i;
  return &servers_[current_];
}

std::string CServList::Report() const {
  std::string out;
  for (const CServ& s : servers_) {
    if (!out.empty()) out += ',';
    out += s.Host + ":" + s.PortText;
  }
  return out;
}
