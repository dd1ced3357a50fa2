#pragma once
// The requests that load persons ("07") and identify a finger among them ("08"), built from
// command-line words, and the "11" identification result read for people.

#include <optional>
#include <string>
#include <vector>

#include "identification_reply.h"
#include "protocol_client.h"

namespace dedalctl {

// addrut CLASE RUT DATOS-FILE [DEDO TEMPLATE-FILE INFO-FILE ...]: one person with its data (a
// file's bytes, "-" for none) and up to 127 fingerprint records, each a finger number (-128 ..
// 127), a template file (the bytes a registration reply carries, as --out writes them; "-" for
// none) and an info file ("-" for none). Records run to the end or to a "+" word. The payload, or
// nothing with `error` set; `consumed` words were used.
std::optional<Bytes> BuildAddRut(const std::vector<std::string>& words, std::size_t& consumed,
                                 std::string& error);

// authenticate CLASE SECLEVEL W H [TS]: the "08" request (TS 1: pictures as WSQ).
std::optional<Bytes> BuildAuthenticate(const std::vector<std::string>& words, std::size_t& consumed,
                                       std::string& error);

}  // namespace dedalctl
