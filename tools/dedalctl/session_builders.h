#pragma once
// The session requests built from words: check, login, logout, updinfo and beep.
//
//   check [keep|drop|0xNN]   "10" and its flag byte: keep (' ') keeps the login, drop ('x')
//                            logs out; without a flag "10" alone (read as a logout)
//   login [KEY=VALUE ...] [@FILE]
//                            "11" and its fields; FILE holds KEY=VALUE lines ('#' starts a
//                            comment), words given after it override it. Keys: idServ Pais
//                            InstSensor RutOper Nombre Texto4 Texto3 Servers Params (texts),
//                            Estado G L (numbers 0..255). A missing text is empty, a missing
//                            number 0. Values take the escapes \n \r \\ and \xNN.
//   logout                   "12"
//   updinfo ESTADO IDSERV    "18", the state byte and the server name
//   beep [TYPE]              "14" and the beep type as an int32 (0 when not given)

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dedalctl {

// Whether `name` is one of the session requests above.
bool IsSessionRequest(const std::string& name);

// Builds the session request words[0] names. Nothing, with `error` set, when its words are
// wrong. `consumed` tells how many words were used. REQUIRES: IsSessionRequest(words[0]).
std::optional<std::vector<std::uint8_t>> BuildSessionRequest(const std::vector<std::string>& words,
                                                             std::size_t& consumed,
                                                             std::string& error);

// A text with the escapes \n \r \\ and \xNN decoded; nothing when an escape is malformed.
std::optional<std::string> Unescape(const std::string& text);

}  // namespace dedalctl
