#pragma once
// The service's three transactions: the sensor check (kind 2), the operator pattern fetch
// (kind 4) and the failed-login report (kind 6).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "request_envelope.h"
#include "sim_config.h"

inline constexpr std::uint8_t kKindCheck = 2;
inline constexpr std::uint8_t kKindLogin = 4;
inline constexpr std::uint8_t kKindReport = 6;

// Refusal codes of this simulator (erc), each with its message text.
inline constexpr std::int32_t kErcUnknownStation = 10;  // "sensor no registrado"
inline constexpr std::int32_t kErcShortPayload = 11;    // "mensaje incompleto"
inline constexpr std::int32_t kErcUnknownKind = 12;     // "transaccion desconocida"
inline constexpr std::int32_t kErcUnreadable = 13;      // "mensaje ilegible"
inline constexpr std::int32_t kErcPersonRefused = 14;   // a person's Refusal message

struct CSimAnswer {
  std::vector<std::uint8_t> Plain;  // erc, message text, then the transaction's fields
  std::int32_t Erc = 0;
  std::optional<std::string> Info;  // "Zentrava-Info: " value to send, if any
  std::string Note;                 // a few words for the request log
};

// The answer to a decoded request.
CSimAnswer AnswerRequest(const CSimConfig& config, const CSimRequest& request);

// The answer to a body that did not decode.
CSimAnswer AnswerUnreadable(RequestError why);
