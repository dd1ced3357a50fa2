/*
 * Turns the [Reader] section of the configuration into reader settings. The backend name is
 * compared ignoring case: "virtual" takes its serial list from the Virtual key, and any other name
 * falls back to libfprint with a trace line. The control-socket path and a trace sink are set for
 * either backend. The same settings also produce the one-line description that is traced here and
 * printed at start-up.
 */
#include "reader_settings.h"

#include <strings.h>

#include "config.h"
#include "fpreader/control_socket.h"
#include "trace.h"

namespace {

constexpr const char* kDefaultVirtualSerial = "V0001";
// Serial numbers are short texts; a list past this is a mistake in the file.
constexpr std::size_t kMaxVirtualReaders = 16;

// Comma, blank and tab all separate serials, and empty pieces are dropped, so "V1,, V2" gives
// {"V1", "V2"}. Serials beyond the sixteenth are discarded.
std::vector<std::string> SplitSerials(const std::string& text) {
  std::vector<std::string> serials;
  std::string current;
  auto flush = [&] {
    if (!current.empty() && serials.size() < kMaxVirtualReaders) serials.push_back(current);
    current.clear();
  };
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t')
      flush();
    else
      current += c;
  }
  flush();
  return serials;
}

}  // namespace

RdrSettings LoadReaderSettings(const CCfg& cfg) {
  RdrSettings settings;
  const std::string backend = cfg.GetString("Reader", "Backend", "libfprint");
  if (strcasecmp(backend.c_str(), "virtual") == 0) {
    settings.virtualSerials =
        SplitSerials(cfg.GetString("Reader", "Virtual", kDefaultVirtualSerial));
  } else {
    if (strcasecmp(backend.c_str(), "libfprint") != 0)
      LogMsg("-->Reader: Backend='%s' desconocido, se usa libfprint", backend.c_str());
    settings.useLibfprint = true;
  }
  // Set for both backends, although only the virtual readers use it.
  settings.controlSocket =
      cfg.GetString("Reader", "ControlSocket", fpreader::DefaultControlSocket().c_str());
  settings.trace = [](const std::string& line) { LogMsg("%s", line.c_str()); };
  LogMsg("-->Reader: %s", DescribeReaderSettings(settings).c_str());
  return settings;
}

std::string DescribeReaderSettings(const RdrSettings& settings) {
  // The serial list is ignored once libfprint is chosen.
  if (settings.useLibfprint) return "libfprint";
  // {"V0001", "V0002"} gives "virtual V0001, V0002", and an empty list gives just "virtual".
  std::string text = "virtual";
  const char* separator = " ";
  for (const std::string& serial : settings.virtualSerials) {
    text += separator + serial;
    separator = ", ";
  }
  return text;
}
