#pragma once
// What a command needs of the client connection it answers through. The connection implements
// it; a command never sees the socket.

#include <cstdint>
#include <span>

class CCommandLink {
 public:
  // Sends one framed reply with this payload. The byte count sent or queued, or 0 or a negative
  // result when it could not be sent (traced by the connection).
  virtual int XmtFrame(std::span<const std::uint8_t> payload) = 0;
  // Sends one large framed reply through the large-transfer dialog. 0 when everything was sent,
  // 1 when the transfer was cancelled, 4 when it timed out; any result but 0 ends the connection.
  virtual int XmtBlob(std::span<const std::uint8_t> payload) = 0;

 protected:
  ~CCommandLink() = default;
};
