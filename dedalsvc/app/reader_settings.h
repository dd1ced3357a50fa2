#pragma once
// Which readers the program offers, from zentrava.ini:
//   [Reader] Backend        "libfprint" (default): real USB image readers;
//                           "virtual": virtual readers fed by fpfeed
//   [Reader] Virtual        serial numbers of the virtual readers, separated by commas or
//                           blanks, in the order they are listed (default "V0001")
//   [Reader] ControlSocket  the virtual readers' control socket (default: in the user's
//                           runtime folder, the path fpfeed uses by default)

#include <string>

#include "fpreader/rdr.h"

class CCfg;

RdrSettings LoadReaderSettings(const CCfg& cfg);

// "virtual V0001, V0002" or "libfprint": what the settings offer, for the start-up line.
std::string DescribeReaderSettings(const RdrSettings& settings);
