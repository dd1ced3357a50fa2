/*
 * Fills a CServ from a host name and a port text, resolving the host to an IPv4 address and the
 * port from digits or from the system's service names. On failure it beeps and shows a message box
 * with the last error code. Both methods return true on failure.
 */
#include "serv.h"

#include <cstdio>

#include "platform/last_error.h"
#include "platform/socket.h"
#include "platform/user_prompt.h"
#include "trace.h"

namespace {

// Port numbers above this are not ports; such a text fails like an unknown service name.
constexpr unsigned long kMaxPort = 65535;

void Complain(const char* text, unsigned flags) {
  platform::MessageBeep(platform::MB_ICONWARNING);  // MB_ICONEXCLAMATION
  platform::MessageBox(0, text, "Error", flags);
}

bool AllDigits(const std::string& s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool CServ::GetServ(const std::string& host, const std::string& port) {
  LogMsg("-->CServ::GetServ: idHost=%s, idPort=%s", host.c_str(), port.c_str());
  Host = host;
  auto address = platform::ResolveHostV4(host);
  if (!address) {
    char text[300];
    std::snprintf(text, sizeof text, "IP de host '%s' no encontrada: %d", host.c_str(),
                  static_cast<int>(platform::GetLastError()));
    Complain(text, platform::MB_ICONERROR);
    // The host text is kept even when resolution fails; the port is then left unparsed.
    return true;
  }
  Address = *address;
  LogMsg("-->Host '%s': %.08X", host.c_str(), Address);
  return SetPort(port);
}

bool CServ::SetPort(const std::string& port) {
  PortText = port;
  if (AllDigits(port)) {
    unsigned long value = 0;
    for (char c : port) {
      value = value * 10 + static_cast<unsigned long>(c - '0');
      // Stopping once the value passes 65535 keeps a long digit string from overflowing. An empty
      // text gives port 0.
      if (value > kMaxPort) break;
    }
    if (value <= kMaxPort) {
      Port = static_cast<std::uint16_t>(value);
      return false;
    }
    // An out-of-range number sets WSANO_DATA so that the message shows an error code, as a failed
    // service lookup would.
    platform::SetLastError(platform::WSANO_DATA);
  } else if (auto found = platform::ResolveTcpService(port)) {
    Port = *found;
    return false;
  }
  char text[300];
  std::snprintf(text, sizeof text, "puerta '%s' no encontrada en SERVICES: %d", port.c_str(),
                static_cast<int>(platform::GetLastError()));
  Complain(text, platform::MB_OK);
  return true;
}

std::string CServ::DisplayName() const {
  // Only the exact text "80" is left out: host h with "8080" shows as "h:8080".
  return PortText == "80" ? Host : Host + ":" + PortText;
}
