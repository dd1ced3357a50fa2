// Placeholder until the large transfer lands: nothing is sent, the transfer counts as cancelled.
#include "server.h"

namespace service {

int CServer::XmtBlob(std::span<const std::uint8_t> /*payload*/) {
  return 1;
}

}  // namespace service
