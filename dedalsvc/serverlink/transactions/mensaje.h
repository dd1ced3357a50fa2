#pragma once
// One transaction with the central service: the request it builds at construction and the
// reader of its answer. The exchange hands every complete response to ParseResp; an answer the
// message rejects is as good as none, and the exchange goes on waiting.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmensaje/envelope.h"
#include "estacion.h"
#include "http.h"
#include "serv.h"
#include "serv_list.h"

// Where a message goes and how its envelope is sealed. The views must outlive the message's
// construction only; the passphrase is kept (to open the answer) and never traced.
struct CMsgRoute {
  std::string_view CgiName;      // "zentrava3" or "dbtest3", by the base in force
  const CServList& Servers;      // the request line names its first server via a proxy
  const CServ* Proxy = nullptr;  // nullptr: direct request
  std::string_view Passphrase;   // envelope passphrase of the base in force
  std::uint32_t LoginStamp = 0;  // 0: the header carries the current time
};

// Payload texts: the bytes and one zero byte (an empty text is the zero byte alone).
void AppendText(std::vector<std::uint8_t>& payload, std::string_view text);

class CMensaje : public CHttp {
 public:
  // Builds the request: HTTP head, the envelope of the station's header texts, `kind`, `name`
  // and `payload`, and the body length. Ready() tells whether that worked.
  CMensaje(const CMsgRoute& route, const CEstacion& estacion, std::uint8_t kind,
           std::string_view name, std::span<const std::uint8_t> payload,
           std::time_t now = std::time(nullptr));
  virtual ~CMensaje();
  CMensaje(const CMensaje&) = delete;
  CMensaje& operator=(const CMensaje&) = delete;

  // Reads one complete response held by `received`: its status line into StatusCode and Reason,
  // then the envelope. True when the answer is accepted. Derived readers first call this one.
  virtual bool ParseResp(CHttp& received);

  // False when the request could not be built (compression failed, or a body too long for the
  // length field): such a message is never sent.
  bool Ready() const { return ready_; }
  std::uint8_t Kind() const { return kind_; }
  // The time stamp the request header carries.
  std::uint32_t Stamp() const { return stamp_; }

  std::int32_t Erc() const { return resp_.Erc; }
  const std::string& Message() const { return resp_.Message; }
  const CRespuesta& Respuesta() const { return resp_; }

  std::string StatusCode;  // of the last response read
  std::string Reason;
  // Duration of the exchange in milliseconds, as the exchange measured it.
  std::int32_t msExchange = 0;

 protected:
  // Bounded readers over the plain answer, after the error code and the message text. Each
  // returns false, leaving its field untouched, when the field is not all there.
  bool ReadText(std::string& out) { return resp_.ReadText(out); }
  bool ReadByte(std::uint8_t& out) { return resp_.ReadByte(out); }
  bool ReadInt32(std::int32_t& out) { return resp_.ReadInt32(out); }
  bool ReadBlob(std::vector<std::uint8_t>& out) { return resp_.ReadBlob(out); }

 private:
  std::uint8_t kind_ = 0;
  std::uint32_t stamp_ = 0;
  bool ready_ = false;
  std::string passphrase_;
  CRespuesta resp_;
};
