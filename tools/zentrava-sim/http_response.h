#pragma once
// The bytes of the simulator's answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"

// An envelope answer with the status and shape the switches ask for: an interim
// "HTTP/1.1 100 Continue" first, chunked coding, another status. The "Zentrava-Info: " header
// comes before the length header (the program stops looking for headers at Content-Length).
std::string EnvelopeResponse(const std::vector<std::uint8_t>& body,
                             const std::optional<std::string>& info, const CFaults& faults);

// A short plain-text answer for a refused request (400, 404, ...).
std::string ErrorResponse(int status);

const char* ReasonPhrase(int status);
