/*
 * Builds the whole request in the constructor: the HTTP head, the sealed envelope and the fixed
 * body length. The message then opens each answer with the kept passphrase into resp_, which
 * derived readers go on reading field by field.
 */
#include "mensaje.h"

#include <optional>

#include "trace.h"

void AppendText(std::vector<std::uint8_t>& payload, std::string_view text) {
  payload.insert(payload.end(), text.begin(), text.end());
  payload.push_back(0);
}

CMensaje::CMensaje(const CMsgRoute& route, const CEstacion& estacion, std::uint8_t kind,
                   std::string_view name, std::span<const std::uint8_t> payload, std::time_t now)
    : kind_(kind), passphrase_(route.Passphrase) {
  CMsgHeader header;
  header.Kind = kind;
  header.Name = std::string(name);
  header.LoginStamp = route.LoginStamp;
  const auto texts = estacion.HeaderTexts();
  // Station texts beyond kEnvelopeTexts are dropped.
  for (std::size_t i = 0; i < kEnvelopeTexts && i < texts.size(); ++i)
    header.Texts[i] = texts[i];

  // The head is started before the body is appended, so FixLength can write the body's length
  // afterwards.
  BeginRequest(std::string(route.CgiName).c_str(), route.Servers, route.Proxy, now);
  std::optional<CPacked> packed = PackMsg(header, payload, route.Passphrase);
  // When packing fails, ready_ stays false and stamp_ stays 0.
  if (!packed) return;
  stamp_ = packed->Stamp;
  AppendBytes(packed->Text.Bytes());
  ready_ = FixLength();
}

CMensaje::~CMensaje() = default;

bool CMensaje::ParseResp(CHttp& received) {
  received.StatusLine(StatusCode, Reason);
  const std::uint8_t* body = received.Body();
  if (body == nullptr) {
    // A response without a body also empties the previous answer.
    resp_.Clear();
    return false;
  }
  if (UnpackMsg(StatusCode, body, received.BodyLength(), passphrase_, resp_, &LogMsg) !=
      UnpackError::kNone)
    return false;
  return true;
}
